/*
 * TavrinUploader: the 1.0 editor's uploader for Tavrin boards. The 1.0
 * editor chooses an uploader per board from boards.txt's "upload.tool";
 * "tavrin" selects this one, which drives the board's helper programs.
 */
package processing.app.debug;

public class TavrinUploader {
  private final String board;

  public TavrinUploader(String board) {
    this.board = board;
  }

  /** The helper command line that writes a program file to the board. */
  public String command(String hexFile) {
    return "tavrin -board=" + board + " " + hexFile;
  }

  /** The helper command line that puts the board into its USB loader. */
  public String rebootCommand() {
    return "tavrin_reboot -board=" + board;
  }
}
