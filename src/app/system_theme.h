#pragma once

#include <QObject>

// Whether the desktop prefers dark colours, followed while the program runs:
// on Linux the desktop portal's "color-scheme" (GNOME, KDE and others answer
// it, and say when it changes), on Windows the apps' light-theme switch of
// the personalisation settings; where neither says, the colour of the
// application's palette, which Qt changes with the desktop's theme.
class SystemTheme : public QObject
{
    Q_OBJECT
public:
    explicit SystemTheme(QObject *parent = nullptr);

    bool dark() const { return _dark; }

    // The portal's answer: 1 prefers dark, 2 prefers light, 0 says nothing.
    static constexpr unsigned kPreferDark = 1;
    static constexpr unsigned kPreferLight = 2;

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PortalListener;
    void _askPlatform();
    void _setPreference(unsigned preference);
    void _update();

    // What the desktop's own setting says; 0 where it says nothing.
    unsigned _preference = 0;
    bool _dark = false;
};
