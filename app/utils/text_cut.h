#pragma once

#include <QString>

namespace corvane {

// The first `length` UTF-16 code units of `text` or fewer, ending on a
// grapheme boundary; the text itself when it is no longer. The cost follows
// `length`, not the text's size.
QString textStart(const QString &text, qsizetype length);

// `text` in at most `limit` UTF-16 code units, ending in "…" when cut.
QString cutText(const QString &text, qsizetype limit);

// The longest a record's name runs inside a sentence, a notice or a tile's
// title, in UTF-16 code units.
inline constexpr qsizetype kNameInTextLimit = 127;

// A record's name in double quotes, as a sentence of a dialog or a notice
// names it: cut with "…" to 127 code units, as the sentence wraps onto as
// many lines as it needs.
QString quotedName(const QString &name);

// A user's text as the text of an action, a menu or a button: "&" shows as
// itself rather than marking the next letter as a shortcut.
QString actionText(QString text);

} // namespace corvane
