/*
 * Preferences: the editor's settings as key=value pairs, filled with the
 * defaults that suit a Tavrin board. Nothing is read from or written to
 * disk by these sample classes.
 */
package processing.app;

import java.util.LinkedHashMap;
import java.util.Map;

public class Preferences {
  private static final Map<String, String> table = new LinkedHashMap<String, String>();

  static void init() {
    table.clear();
    set("board", "tavrin2");
    set("serial.port", "COM3");
    set("serial.debug_rate", "9600");
    set("upload.verbose", "false");
    set("editor.tabs.size", "2");
  }

  public static String get(String key) {
    String v = table.get(key);
    return v == null ? "" : v;
  }

  public static void set(String key, String value) {
    table.put(key, value);
  }

  public static boolean getBoolean(String key) {
    return "true".equals(get(key));
  }
}
