import QtQuick
import QtQuick.Layouts
import Chengzhou

// A failure that leaves the screen usable: its words in a tinted band with
// the one action that may mend it.
Rectangle {
    id: banner
    property string text
    property string iconName: "error_outline"
    property string actionText
    property string actionIcon: "refresh"
    // The name tests and views find the action by.
    property string actionName
    property bool actionEnabled: true
    signal action()
    Layout.fillWidth: true
    Layout.leftMargin: 20
    Layout.rightMargin: 20
    Layout.preferredHeight: row.implicitHeight + 20
    radius: 14
    color: AppTheme.dark ? "#2A1A1F" : "#FFF1F0"
    border.color: AppTheme.error
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        Icon { name: banner.iconName; size: 22; color: AppTheme.error }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: banner.text
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        AppButton {
            objectName: banner.actionName
            text: banner.actionText
            kind: "text"
            iconName: banner.actionIcon
            enabled: banner.actionEnabled
            onClicked: banner.action()
        }
    }
}
