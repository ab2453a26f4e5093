import QtQuick
import QtQuick.Controls
import Chengzhou

// "需要升级客户端": the versions and the service's words, and one button,
// which either opens the download page or only closes the dialog. It is not
// closed by a click beside it.
AdaptivePanel {
    id: dialog
    objectName: "requiredUpdateDialog"
    property string text
    property string actionLabel
    // The button opens a page (and says so with its icon).
    property bool opensPage: false
    signal accepted()
    title: "需要升级客户端"
    closePolicy: Popup.NoAutoClose
    closeButton: false
    dialogOnly: true
    maxWidth: 420
    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: dialog.text
        wrapMode: Text.Wrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        lineHeight: 1.2
        color: AppTheme.text
    }
    actions: AppButton {
        objectName: "requiredUpdateAction"
        text: dialog.actionLabel
        iconName: dialog.opensPage ? "open_in_new" : ""
        onClicked: dialog.accepted()
    }
}
