/*
 * Sketch: the program being edited, a name and its source text. The
 * sample classes keep it in memory; compiling only checks that setup()
 * and loop() are present.
 */
package processing.app;

public class Sketch {
  /** File extension of a sketch's main file. */
  public static final String EXTENSION = ".pde";

  private final String name;
  private String code;

  public Sketch(String name) {
    this.name = name;
    this.code = "void setup() {\n}\n\nvoid loop() {\n}\n";
  }

  public String getName() {
    return name;
  }

  public String getCode() {
    return code;
  }

  public boolean compile() {
    return code.contains("void setup()") && code.contains("void loop()");
  }

  public boolean save() {
    return name.length() > 0;
  }

  /** Re-indents with the configured tab size. */
  public void format() {
    int size = Integer.parseInt(Preferences.get("editor.tabs.size").isEmpty()
                                    ? "2" : Preferences.get("editor.tabs.size"));
    StringBuilder out = new StringBuilder();
    int depth = 0;
    for (String line : code.split("\n", -1)) {
      String t = line.trim();
      if (t.startsWith("}")) depth = Math.max(0, depth - 1);
      for (int i = 0; i < depth * size && !t.isEmpty(); i++) out.append(' ');
      out.append(t).append('\n');
      if (t.endsWith("{")) depth++;
    }
    code = out.substring(0, out.length() - 1);
  }

  /** Comments every line out, or back in when all are comments. */
  public void toggleComments() {
    String[] lines = code.split("\n", -1);
    boolean all = true;
    for (String l : lines) all &= l.startsWith("//");
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < lines.length; i++) {
      out.append(all ? lines[i].substring(2) : "//" + lines[i]);
      if (i + 1 < lines.length) out.append('\n');
    }
    code = out.toString();
  }
}
