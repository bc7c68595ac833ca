// The Fusion proxy draws group box frames exactly as Fusion does, for boxes with and without a
// title, and leaves every other style alone.
#include "ui/qt/qt_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

namespace {

QImage Render(QGroupBox& box) {
    box.resize(240, 120);
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    box.render(&image);
    return image;
}

class QuickFrames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_style_test";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication application(argc, argv);
    }
};

TEST_F(QuickFrames, DrawTheFrameAsFusionDoes) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QGroupBox titled(QStringLiteral("Connection"));
    QGroupBox untitled;
    const QImage fusionTitled = Render(titled);
    const QImage fusionUntitled = Render(untitled);

    UseQuickGroupBoxFrames();
    EXPECT_NE(qobject_cast<QProxyStyle*>(QApplication::style()), nullptr)
        << "the proxy is in place";
    titled.setStyle(nullptr);
    untitled.setStyle(nullptr);
    EXPECT_EQ(Render(titled), fusionTitled);
    EXPECT_EQ(Render(untitled), fusionUntitled);
}

TEST_F(QuickFrames, LeaveOtherStylesAlone) {
    QStyle* windows = QStyleFactory::create(QStringLiteral("Windows"));
    ASSERT_NE(windows, nullptr);
    QApplication::setStyle(windows);
    UseQuickGroupBoxFrames();
    EXPECT_EQ(QApplication::style(), windows);
}

}  // namespace
