/*
 * Uploader: sends a compiled sketch to a Tavrin board. A Tavrin board has
 * no serial bootloader: the helper program "tavrin_reboot" puts it into
 * its USB loader and "tavrin" writes the program, so this class only
 * builds those command lines.
 */
package processing.app;

public class Uploader {
  private final Editor editor;

  public Uploader(Editor editor) {
    this.editor = editor;
  }

  /** The helper command line that writes the sketch's program. */
  String uploadCommand() {
    return "tavrin -board=" + Preferences.get("board") + " "
        + editor.getSketch().getName() + ".hex";
  }

  public boolean upload() {
    return editor.statusNotice("Uploading: " + uploadCommand());
  }

  public boolean reboot() {
    return editor.statusNotice("Rebooting with tavrin_reboot");
  }
}
