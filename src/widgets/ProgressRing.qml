import QtQuick
import QtQuick.Controls.Material.impl

// A spinning ring of exactly `size`: the Material BusyIndicator's padding
// would shrink a small one to a few pixels.
BusyIndicatorImpl {
    property real size: 20
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    color: AppTheme.accent
    running: visible
}
