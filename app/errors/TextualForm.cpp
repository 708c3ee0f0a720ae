/*
 * Produces the quoted, escaped form of a text payload used in error descriptions.
 */
#include "errors/TextualForm.h"

QString quotedText(const QString& text) {
    QString out;
    // Reserves room for the text plus its two quotes; escapes grow the string past that as needed.
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        // A NUL becomes \0, so a tab followed by a NUL comes out as "\t\0". Characters not listed
        // here are copied as they are.
        case u'\0':
            out += QStringLiteral("\\0");
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}
