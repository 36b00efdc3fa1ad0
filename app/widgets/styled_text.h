#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// A run of text with its own font and colour.
struct TextRun {
    QString text;
    QFont font;
    QColor colour;
};

// Plain text in runs of fonts and colours, wrapped onto at most `maxLines`
// lines and cut with an ellipsis on the last. It never reads markup, and lays
// out no more of the text than those lines can show.
class StyledText : public QWidget {
    Q_OBJECT
public:
    explicit StyledText(QWidget *parent = nullptr);

    void setRuns(std::vector<TextRun> runs);
    void setMaxLines(int lines);
    // Keeps the text on one line, cut at the width it gets.
    void setSingleLine(bool on) { setMaxLines(on ? 1 : m_maxLines); }
    // The tooltip shown only while the text is cut; empty for none.
    void setToolTipWhenCut(const QString &text);

    QString text() const { return m_text; }
    const std::vector<TextRun> &runs() const { return m_runs; }
    int maxLines() const { return m_maxLines; }
    // The text did not fit into the lines at the current width.
    bool isCut() const { return m_cut; }
    // Lines the text needs at the width, counted up to one more than it shows.
    int linesNeeded(int width) const;
    // The most UTF-16 code units of the text any one layout of it has held
    // since the text was set: as many as its lines can show, however long the text.
    qsizetype laidOutLength() const { return m_longestLaidOut; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QList<QTextLayout::FormatRange> formats(int from, int length, int shift) const;
    QFont baseFont() const;
    int lineHeight() const;
    // The width on one line of as much of the text as the widest size it asks
    // for can show, and whether that is all of it.
    std::pair<qreal, bool> naturalLine() const;
    // A layout of `text` in the base font and `formats`, wrapping or on one line.
    std::unique_ptr<QTextLayout> makeLayout(const QString &text, const QList<QTextLayout::FormatRange> &formats,
                                            bool wrap) const;
    // What depends on the runs or the font is measured anew.
    void forgetMeasures();
    void relayout();

    // The part of the text laid out at the width.
    QString shownAt(int width) const;

    std::vector<TextRun> m_runs;
    QString m_text;
    int m_maxLines = 1;
    bool m_cut = false;
    QString m_cutToolTip;

    // Layouts ask for the same few widths again and again, and each answer
    // shapes the shown part: the answers are kept until the text changes.
    struct LinesAt {
        int width = -1;
        int lines = 0;
    };
    mutable std::array<LinesAt, 4> m_linesAt{};
    mutable std::size_t m_nextLinesAt = 0;
    mutable std::optional<std::pair<qreal, bool>> m_natural;
    mutable int m_lineHeight = -1;
    mutable qsizetype m_longestLaidOut = 0;
};

} // namespace corvane
