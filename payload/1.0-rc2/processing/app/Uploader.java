/*
 * Uploader: sends a compiled sketch to a Tavrin board. A Tavrin board has
 * no serial bootloader: the helper program "tavrin_reboot" puts it into
 * its USB loader and "tavrin" writes the program. The 1.0 editor keeps
 * the board-specific part in processing.app.debug.TavrinUploader.
 */
package processing.app;

import processing.app.debug.TavrinUploader;

public class Uploader {
  private final Editor editor;
  private final TavrinUploader tool;

  public Uploader(Editor editor) {
    this.editor = editor;
    this.tool = new TavrinUploader(Preferences.get("board"));
  }

  /** The helper command line that writes the sketch's program. */
  String uploadCommand() {
    return tool.command(editor.getSketch().getName() + ".hex");
  }

  public boolean upload() {
    return editor.statusNotice("Uploading: " + uploadCommand());
  }

  public boolean reboot() {
    return editor.statusNotice("Rebooting with " + tool.rebootCommand());
  }
}
