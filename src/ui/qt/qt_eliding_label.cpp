#include "ui/qt/qt_eliding_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

namespace {

// A long text keeps this many characters before its ellipsis at the label's minimum width.
constexpr int kShownCharacters = 6;

const QString kEllipsis = QStringLiteral("\u2026");

}  // namespace

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    // Texts come from files and devices: never read them as markup.
    setTextFormat(Qt::PlainText);
}

void ElidingLabel::SetFullText(const QString& text) {
    setText(text);
    Refit();
}

void ElidingLabel::SetOwnToolTip(const QString& text) {
    ownToolTip_ = text;
    Refit();
}

void ElidingLabel::Refit() {
    fitted_ = false;
    // The tooltip must say what the label shows even before it is painted.
    setToolTip(ownToolTip_);
    update();
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QString shown =
        text().size() <= kShownCharacters + 1 ? text() : text().left(kShownCharacters) + kEllipsis;
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(shown) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void ElidingLabel::Fit() {
    if (fitted_) {
        return;
    }
    fitted_ = true;
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    QString text = this->text();
    lines_.clear();
    cut_ = false;
    const int width = std::max(1, area.width());
    if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) &&
        metrics.horizontalAdvance(text) <= width) {
        // Most texts fit their line as they are: no need to lay them out.
        lines_.push_back(text.trimmed());
    } else if (!text.isEmpty()) {
        const int room = std::max(1, (area.height() + metrics.leading()) / metrics.lineSpacing());
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.push_back(line.textStart());
        }
        layout.endLayout();
        starts.push_back(static_cast<int>(text.size()));
        const int count = static_cast<int>(starts.size()) - 1;
        const int shown = std::min(count, room);
        cut_ = count > room;
        for (int i = 0; i < shown; ++i) {
            const bool last = i == shown - 1;
            QString line = (cut_ && last) ? text.mid(starts[i])
                                          : text.mid(starts[i], starts[i + 1] - starts[i]);
            line.replace(QChar::LineSeparator, QLatin1Char(' '));
            if (cut_ && last) {
                // One line shows both ends of a right-aligned text (a status: what happened, and
                // why); otherwise the text reads on as far as it can.
                const Qt::TextElideMode mode =
                    room == 1 && (alignment() & Qt::AlignRight) ? Qt::ElideMiddle : Qt::ElideRight;
                line = metrics.elidedText(room == 1 ? this->text().simplified() : line.simplified(),
                                          mode, width);
            } else {
                line = line.trimmed();
            }
            lines_.push_back(line);
        }
    }
    setToolTip(cut_ ? this->text() : ownToolTip_);
}

bool ElidingLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        Fit();
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    Fit();
    if (lines_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    const int step = metrics.lineSpacing();
    const int total = static_cast<int>(lines_.size()) * step - metrics.leading();
    int top = area.top();
    if (alignment() & Qt::AlignVCenter) {
        top += (area.height() - total) / 2;
    } else if (alignment() & Qt::AlignBottom) {
        top += area.height() - total;
    }
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines_) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), metrics.height()),
                              static_cast<int>(across | Qt::AlignVCenter), palette(), isEnabled(),
                              line, foregroundRole());
        top += step;
    }
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Refit();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        Refit();
    }
}
