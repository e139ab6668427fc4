/*
 * Base: the entry point of the Tavrinkit editor classes.
 *
 * It sets up the preferences, opens one editor on a starter sketch and
 * lists the editor's menu commands. The installer puts these classes into
 * the editor's archive, so "java -cp lib/pde.jar processing.app.Base"
 * names the version that was installed.
 */
package processing.app;

public class Base {
  /** The Arduino version these classes were built for. */
  static final String VERSION = "0023";

  /** The line that main prints first. */
  static String banner() {
    return "Tavrinkit editor classes " + VERSION;
  }

  /** The editor's menu commands, in menu order. */
  static Editor.Command[] menuCommands(final Editor editor) {
    return new Editor.Command[] {
      new Editor.Command() {
        public String name() { return "Verify"; }
        public boolean run() { return editor.getSketch().compile(); }
      },
      new Editor.Command() {
        public String name() { return "Upload"; }
        public boolean run() { return new Uploader(editor).upload(); }
      },
      new Editor.Command() {
        public String name() { return "New"; }
        public boolean run() { editor.open(new Sketch("sketch_new")); return true; }
      },
      new Editor.Command() {
        public String name() { return "Save"; }
        public boolean run() { return editor.getSketch().save(); }
      },
      new Editor.Command() {
        public String name() { return "Serial Monitor"; }
        public boolean run() { return editor.openSerialMonitor(); }
      },
      new Editor.Command() {
        public String name() { return "Reboot Board"; }
        public boolean run() { return new Uploader(editor).reboot(); }
      },
      new Editor.Command() {
        public String name() { return "Auto Format"; }
        public boolean run() { editor.getSketch().format(); return true; }
      },
      new Editor.Command() {
        public String name() { return "Comment/Uncomment"; }
        public boolean run() { editor.getSketch().toggleComments(); return true; }
      },
      new Editor.Command() {
        public String name() { return "Find in Reference"; }
        public boolean run() { return editor.statusNotice("reference/index.html"); }
      },
      new Editor.Command() {
        public String name() { return "About"; }
        public boolean run() { return editor.statusNotice(banner()); }
      },
    };
  }

  public static void main(String[] args) {
    System.out.println(banner());
    Preferences.init();
    Editor editor = new Editor(new Sketch(args.length > 0 ? args[0] : "Blink"));
    Editor.Command[] commands = menuCommands(editor);
    StringBuilder menu = new StringBuilder("menu:");
    for (Editor.Command c : commands) {
      menu.append(' ').append('[').append(c.name()).append(']');
    }
    System.out.println(menu);
    System.out.println("board: " + Preferences.get("board") + ", sketch: "
                       + editor.getSketch().getName() + Sketch.EXTENSION);
  }
}
