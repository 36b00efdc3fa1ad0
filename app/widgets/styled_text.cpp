#include "widgets/styled_text.h"

#include "utils/text_cut.h"
#include "widgets/shown_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

namespace {

constexpr QChar ellipsis(0x2026);
// The widest the text asks to be; its one line is measured no further.
constexpr int kWidestHint = 640;
// Pixels a character of a text takes at the least, as a rule: a long text's
// lines are first laid out from as many characters as that fills.
constexpr int kLikelyCharWidth = 3;

} // namespace

std::unique_ptr<QTextLayout> StyledText::makeLayout(const QString &text, const QList<QTextLayout::FormatRange> &formats,
                                                    bool wrap) const
{
    m_longestLaidOut = std::max(m_longestLaidOut, text.size());
    auto layout = std::make_unique<QTextLayout>(text, baseFont());
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(formats);
    return layout;
}

StyledText::StyledText(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StyledText::setRuns(std::vector<TextRun> runs)
{
    m_runs = std::move(runs);
    m_text.clear();
    m_longestLaidOut = 0;
    for (const TextRun &run : m_runs)
        m_text += run.text;
    forgetMeasures();
    setAccessibleName(m_text);
    updateGeometry();
    relayout();
    update();
}

void StyledText::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    // Lines are counted up to one past the limit.
    m_linesAt.fill(LinesAt{});
    updateGeometry();
    relayout();
    update();
}

void StyledText::setToolTipWhenCut(const QString &text)
{
    m_cutToolTip = toolTipText(text);
    relayout();
}

QString StyledText::shownAt(int width) const
{
    return shownPart(m_text, width, m_maxLines);
}

QFont StyledText::baseFont() const
{
    return m_runs.empty() ? font() : m_runs.front().font;
}

QList<QTextLayout::FormatRange> StyledText::formats(int from, int length, int shift) const
{
    QList<QTextLayout::FormatRange> list;
    int at = 0;
    for (const TextRun &run : m_runs) {
        const int start = std::max(at, from);
        const int end = std::min(at + int(run.text.size()), from + length);
        if (end > start) {
            QTextLayout::FormatRange range;
            range.start = start - from + shift;
            range.length = end - start;
            range.format.setFont(run.font);
            range.format.setForeground(run.colour);
            list << range;
        }
        at += int(run.text.size());
    }
    return list;
}

int StyledText::lineHeight() const
{
    if (m_lineHeight >= 0)
        return m_lineHeight;
    qreal tallest = QFontMetricsF(baseFont()).height();
    for (const TextRun &run : m_runs)
        tallest = std::max(tallest, QFontMetricsF(run.font).height());
    m_lineHeight = int(std::ceil(tallest));
    return m_lineHeight;
}

std::pair<qreal, bool> StyledText::naturalLine() const
{
    if (m_natural)
        return *m_natural;
    const QString part = shownPart(m_text, kWidestHint);
    // A longer text is wider than the widest it asks to be: nothing to lay out.
    if (part.size() < m_text.size()) {
        m_natural = std::pair{qreal(kWidestHint), false};
        return *m_natural;
    }
    auto layout = makeLayout(part, formats(0, int(part.size()), 0), false);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout->endLayout();
    m_natural = line.isValid() ? std::pair{line.naturalTextWidth(), line.textLength() >= m_text.size()}
                               : std::pair{qreal(0), true};
    return *m_natural;
}

void StyledText::forgetMeasures()
{
    m_linesAt.fill(LinesAt{});
    m_natural.reset();
    m_lineHeight = -1;
}

int StyledText::linesNeeded(int width) const
{
    for (const LinesAt &held : m_linesAt) {
        if (held.width == width)
            return held.lines;
    }
    const auto remember = [&](int lines) {
        m_linesAt[m_nextLinesAt] = LinesAt{width, lines};
        m_nextLinesAt = (m_nextLinesAt + 1) % m_linesAt.size();
        return lines;
    };
    int lines = 1;
    // Text that fits with room to spare needs no wrapping layout to tell.
    const auto [natural, whole] = naturalLine();
    if (!m_text.isEmpty() && !(whole && natural <= width - 1)) {
        const QString part = shownAt(width);
        // A part shorter than the text leaves more of it unshown.
        if (part.size() < m_text.size())
            return remember(m_maxLines + 1);
        auto layout = makeLayout(part, formats(0, int(part.size()), 0), true);
        layout->beginLayout();
        lines = 0;
        for (QTextLine line = layout->createLine(); line.isValid() && lines <= m_maxLines;
             line = layout->createLine()) {
            line.setLineWidth(std::max(1, width));
            ++lines;
        }
        layout->endLayout();
        lines = std::max(1, lines);
    }
    return remember(lines);
}

QSize StyledText::sizeHint() const
{
    const int natural = int(std::ceil(naturalLine().first));
    return QSize(std::min(natural, kWidestHint) + 1, lineHeight());
}

QSize StyledText::minimumSizeHint() const
{
    return QSize(std::min(sizeHint().width(), 24), lineHeight());
}

int StyledText::heightForWidth(int width) const
{
    return lineHeight() * std::min(m_maxLines, linesNeeded(width));
}

void StyledText::resizeEvent(QResizeEvent *)
{
    relayout();
}

void StyledText::changeEvent(QEvent *event)
{
    // With no runs the widget's own font is the text's.
    if (event->type() == QEvent::FontChange) {
        forgetMeasures();
        updateGeometry();
        relayout();
    }
    QWidget::changeEvent(event);
}

void StyledText::relayout()
{
    const bool cut = linesNeeded(width()) > m_maxLines;
    if (cut != m_cut)
        update();
    m_cut = cut;
    setToolTip(m_cut ? m_cutToolTip : QString());
}

void StyledText::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_runs.front().colour);
    const int w = std::max(1, width());
    const qreal step = lineHeight();
    const QString all = shownAt(w);
    // Lays out `part`, a start of `all`, up to one line past the limit.
    std::unique_ptr<QTextLayout> layout;
    std::vector<QTextLine> lines;
    const auto layOut = [&](const QString &part) {
        layout = makeLayout(part, formats(0, int(part.size()), 0), true);
        layout->beginLayout();
        lines.clear();
        for (QTextLine line = layout->createLine(); line.isValid() && int(lines.size()) <= m_maxLines;
             line = layout->createLine()) {
            line.setLineWidth(w);
            lines.push_back(line);
        }
        layout->endLayout();
    };
    // A long text's lines come from a shorter start first: when that already
    // runs past the limit, the shown lines break where the whole part's would.
    const QString likely = textStart(all, qsizetype(m_maxLines) * (w / kLikelyCharWidth + 8));
    layOut(likely);
    if (likely.size() < all.size() && int(lines.size()) <= m_maxLines)
        layOut(all);
    const bool cut = int(lines.size()) > m_maxLines || all.size() < m_text.size();
    const int shown = std::min<int>(m_maxLines, int(lines.size()));
    // Every line but a cut last one is drawn as laid out.
    for (int i = 0; i < (cut ? shown - 1 : shown); ++i)
        lines[i].draw(&painter, QPointF(0, i * step + (step - lines[i].height()) / 2 - lines[i].y()));
    if (!cut)
        return;
    // The last shown line holds the rest of the text, cut to fit with an ellipsis.
    const int from = lines[shown - 1].textStart();
    QString rest = all.mid(from);
    int keep = int(rest.size());
    auto fitted = [&](int n) {
        QString candidate = rest.left(n);
        while (!candidate.isEmpty() && candidate.back().isSpace())
            candidate.chop(1);
        candidate += ellipsis;
        auto one = makeLayout(candidate, formats(from, n, 0), false);
        one->beginLayout();
        QTextLine line = one->createLine();
        line.setLineWidth(1e6);
        one->endLayout();
        return std::pair{line.naturalTextWidth() <= w, std::move(one)};
    };
    // The longest start that fits lies near the line's own length: steps
    // growing from there bound it, halving then finds it. `lo` fits (or is
    // none), `hi` is past what fits.
    const int near = std::clamp(lines[shown - 1].textLength(), 0, keep);
    int lo = 0, hi = keep + 1;
    if (fitted(near).first) {
        lo = near;
        for (int step = 1; lo + step < hi; step *= 2) {
            if (!fitted(lo + step).first) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = near;
        for (int step = 1; hi - step > 0; step *= 2) {
            if (fitted(hi - step).first) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (fitted(mid).first)
            lo = mid;
        else
            hi = mid;
    }
    auto [fits, last] = fitted(lo);
    Q_UNUSED(fits);
    QTextLine line = last->lineAt(0);
    line.draw(&painter, QPointF(0, (shown - 1) * step + (step - line.height()) / 2));
}

} // namespace corvane
