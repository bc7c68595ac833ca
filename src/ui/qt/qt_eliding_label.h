// A static text that never cuts a word off unseen: it wraps onto as many lines as its height
// holds, and what still does not fit ends in an ellipsis, with the whole text in its tooltip.
// Its text stays whole for everyone who reads it (text(), screen readers).
#pragma once

#include <QLabel>
#include <QStringList>

class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent);

    // Sets the text and works out again what shows of it.
    void SetFullText(const QString& text);
    // A tooltip of the program's own, shown while the text fits; a cut text shows itself whole.
    void SetOwnToolTip(const QString& text);
    // True when part of the text does not show.
    bool IsCut() const { return cut_; }
    // The lines drawn now, the last one elided when the text is cut.
    const QStringList& ShownLines() const { return lines_; }

    // The room the label needs to show something useful: the whole text when it is short, else
    // its first characters and the ellipsis; one line high.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QStringList lines_;
    QString ownToolTip_;
    bool cut_ = false;
};
