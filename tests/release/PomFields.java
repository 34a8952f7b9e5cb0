import java.io.File;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.xpath.XPath;
import javax.xml.xpath.XPathFactory;
import org.w3c.dom.Document;

/**
 * The fields a public Maven repository demands of a pom, read as XML: prints
 * each one's value, and "missing: FIELD" with exit status 1 for each that is
 * absent or empty. Run as {@code java PomFields.java POM}.
 */
public class PomFields {
    private static final String[] FIELDS = {
        "groupId", "artifactId", "version", "name", "description", "url",
        "licenses/license/name", "licenses/license/url",
        "developers/developer/name",
        "scm/url", "scm/connection",
    };

    public static void main(String[] args) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        Document pom = factory.newDocumentBuilder().parse(new File(args[0]));
        XPath xpath = XPathFactory.newInstance().newXPath();
        int missing = 0;
        for (String field : FIELDS) {
            String path = "/*[local-name()='project']/" + field.replaceAll("([a-zA-Z]+)", "*[local-name()='$1']");
            String value = xpath.evaluate("normalize-space(" + path + ")", pom);
            if (value.isEmpty()) {
                System.out.println("missing: " + field);
                missing++;
            } else {
                System.out.println(field + ": " + value);
            }
        }
        System.exit(missing == 0 ? 0 : 1);
    }
}
