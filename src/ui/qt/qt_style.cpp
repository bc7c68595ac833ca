#include "ui/qt/qt_style.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QGroupBox>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Fusion's own frame picture, its border widths and the room it leaves above the frame.
constexpr const char* kFramePicture =
    ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kFrameBorder = 6;
constexpr int kGroupBoxTopMargin = 3;

class QuickGroupBoxFrames : public QProxyStyle {
public:
    QuickGroupBoxFrames() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
        QImageReader reader(QString::fromLatin1(kFramePicture), "png");
        reader.setAutoDetectImageFormat(false);
        frame_ = QPixmap::fromImage(reader.read());
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameGroupBox || frame_.isNull()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // As Fusion places it: below the title, or near the top for a box without one.
        int topMargin = kGroupBoxTopMargin;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        if (box == nullptr || box->isCheckable() || !box->title().isEmpty()) {
            topMargin += qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                              option->fontMetrics.height());
        }
        const QRect area = option->rect.adjusted(0, topMargin, 0, 0);
        qDrawBorderPixmap(painter, area,
                          QMargins(kFrameBorder, kFrameBorder, kFrameBorder, kFrameBorder), frame_);
    }

private:
    QPixmap frame_;
};

}  // namespace

void UseQuickGroupBoxFrames() {
    const QStyle* style = QApplication::style();
    if (style == nullptr ||
        style->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        return;
    }
    QApplication::setStyle(new QuickGroupBoxFrames);
}
