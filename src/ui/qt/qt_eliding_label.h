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
    bool IsCut() {
        Fit();
        return cut_;
    }
    // The lines drawn now, the last one elided when the text is cut.
    const QStringList& ShownLines() {
        Fit();
        return lines_;
    }

    // The room the label needs to show something useful: the whole text when it is short, else
    // its first characters and the ellipsis; one line high.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Works out what shows of the text, once it or the label's size has changed: laid out when
    // it is painted or its tooltip is asked for, not at every change of a hidden label.
    void Refit();
    void Fit();

    QStringList lines_;
    QString ownToolTip_;
    bool cut_ = false;
    bool fitted_ = false;
};
