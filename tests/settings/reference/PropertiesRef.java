// Reads each file with java.util.Properties.load(Reader) and prints its entries as one JSON
// object per line. The bytes are decoded as UTF-8 when they are valid UTF-8, else as ISO 8859-1.
import java.io.StringReader;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Properties;
import java.util.TreeMap;

public class PropertiesRef {
  static String quote(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (c == '"' || c == '\\') b.append('\\').append(c);
      else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  public static void main(String[] args) throws Exception {
    StringBuilder out = new StringBuilder();
    for (String file : args) {
      byte[] bytes = Files.readAllBytes(Paths.get(file));
      String text;
      try {
        text = StandardCharsets.UTF_8.newDecoder()
            .onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT)
            .decode(ByteBuffer.wrap(bytes)).toString();
      } catch (CharacterCodingException e) {
        text = new String(bytes, StandardCharsets.ISO_8859_1);
      }
      Properties p = new Properties();
      try {
        p.load(new StringReader(text));
      } catch (IllegalArgumentException e) {
        out.append("error\n");
        continue;
      }
      TreeMap<String, String> sorted = new TreeMap<>();
      for (String k : p.stringPropertyNames()) sorted.put(k, p.getProperty(k));
      StringBuilder line = new StringBuilder("{");
      for (var e : sorted.entrySet()) {
        if (line.length() > 1) line.append(',');
        line.append(quote(e.getKey())).append(':').append(quote(e.getValue()));
      }
      out.append(line).append("}\n");
    }
    System.out.print(out);
  }
}
