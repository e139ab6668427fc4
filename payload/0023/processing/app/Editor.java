/*
 * Editor: one editor window's state, reduced to what the menu commands
 * need: the open sketch, the status line and the serial monitor switch.
 */
package processing.app;

public class Editor {
  /** A menu command: its label and what it does. */
  public interface Command {
    String name();
    boolean run();
  }

  /** Keeps the last status text, as the window's status bar would. */
  static class Status {
    private String text = "";
    void notice(String t) { text = t; }
    String text() { return text; }
  }

  private Sketch sketch;
  private final Status status = new Status();
  private boolean monitorOpen;

  public Editor(Sketch sketch) {
    open(sketch);
  }

  public Sketch getSketch() {
    return sketch;
  }

  /** Shows another sketch; the old one is dropped unsaved. */
  public void open(Sketch s) {
    sketch = s;
    status.notice("Opened " + s.getName());
  }

  public boolean statusNotice(String text) {
    status.notice(text);
    return true;
  }

  public String statusText() {
    return status.text();
  }

  /** Opens the monitor once; a second call only raises it. */
  public boolean openSerialMonitor() {
    Runnable raise = new Runnable() {
      public void run() { status.notice("Serial monitor on " + Preferences.get("serial.port")); }
    };
    monitorOpen = true;
    raise.run();
    return monitorOpen;
  }
}
