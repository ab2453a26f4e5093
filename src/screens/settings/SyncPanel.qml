import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// "同步": the WebDAV account the library is kept in step through, whether it
// is on, and how the last sync went. The password field stays empty: a saved
// password is never shown again, and an empty field keeps it.
AdaptivePanel {
    id: panel
    objectName: "syncPanel"
    title: "同步"
    required property SyncService sync
    property string refusal

    onAboutToShow: {
        addressField.text = sync.address
        userField.text = sync.user
        passwordField.text = ""
        refusal = ""
    }
    // The fields are not rows the arrows walk; the keyboard starts in the first.
    onOpened: addressField.forceActiveFocus(Qt.TabFocusReason)

    component Field: TextField {
        width: parent ? parent.width : 300
        font.family: AppTheme.fontFamily
        color: AppTheme.text
        placeholderTextColor: AppTheme.subtleText
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        selectByMouse: true
        background: Rectangle {
            radius: 16
            color: AppTheme.surface
            border.width: parent.activeFocus ? 1.3 : 1
            border.color: parent.activeFocus ? AppTheme.accent : AppTheme.inputBorder
        }
        onAccepted: panel.save()
    }
    component Note: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : 300
        wrapMode: Text.Wrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 13
        visible: text.length > 0
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        font.family: AppTheme.fontFamily
        color: AppTheme.subtleText
        text: "收藏、观看历史、播放进度和片头片尾经 WebDAV 服务器在你的每台电脑之间保持一致。"
    }
    Row {
        objectName: "syncStatus"
        width: parent.width
        spacing: 8
        ProgressRing { size: 16; visible: panel.sync.busy; anchors.verticalCenter: parent.verticalCenter }
        Text {
            textFormat: Text.PlainText
            width: parent.width - (panel.sync.busy ? 24 : 0)
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            color: panel.sync.failing ? AppTheme.error : AppTheme.text
            text: panel.sync.status
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Field {
        id: addressField
        objectName: "syncAddress"
        placeholderText: "服务器地址，例如 https://dav.example.com/dav/"
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
    }
    Note { objectName: "syncAddressWarning"; color: AppTheme.error; text: panel.sync.addressWarning(addressField.text) }
    Field {
        id: userField
        objectName: "syncUser"
        placeholderText: "用户名"
        inputMethodHints: Qt.ImhNoAutoUppercase
    }
    Field {
        id: passwordField
        objectName: "syncPassword"
        placeholderText: panel.sync.passwordHint
        echoMode: TextInput.Password
    }
    Note { objectName: "syncNotice"; color: AppTheme.subtleText; text: panel.sync.notice }
    Note { objectName: "syncRefusal"; color: AppTheme.error; text: panel.refusal }
    ChoiceRow {
        objectName: "syncEnabled"
        width: parent.width
        visible: panel.sync.address.length > 0
        iconName: "sync"
        text: "自动同步"
        subtitle: panel.sync.enabled ? "启动时、改动后和每 10 分钟同步一次" : "已关闭，不再与服务器往来"
        rightPadding: 64
        onClicked: panel.sync.setEnabled(!panel.sync.enabled)
        Switch {
            objectName: "syncEnabledSwitch"
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            checkable: false
            checked: panel.sync.enabled
            focusPolicy: Qt.NoFocus
            Material.accent: AppTheme.accent
            onClicked: panel.sync.setEnabled(!panel.sync.enabled)
        }
    }

    actions: [
        AppButton {
            objectName: "syncNow"
            kind: "outlined"
            text: "立即同步"
            enabled: panel.sync.enabled && panel.sync.address.length > 0 && !panel.sync.busy
            onClicked: panel.sync.syncNow()
        },
        AppButton {
            objectName: "syncSave"
            kind: "filled"
            text: "保存"
            onClicked: panel.save()
        }
    ]

    function save() {
        refusal = sync.save(addressField.text, userField.text, passwordField.text)
        if (refusal.length === 0)
            passwordField.text = ""
    }
}
