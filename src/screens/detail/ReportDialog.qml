import QtQuick
import QtQuick.Controls
import Chengzhou

// "报告错误": one of five problems, sent with what the client knows of the
// episode. Every opening starts from the first choice.
AdaptivePanel {
    id: root
    objectName: "reportDialog"
    required property var choices
    // The choice made, as one of the choices.
    signal submitted(string choice)
    property int choice: 0
    title: "报告错误"
    closeButton: false
    maxWidth: 420
    onAboutToShow: choice = 0
    // The chosen row may hold the keyboard already when the panel gives it
    // (the popup hands it back to the row that had it): it is then marked
    // as a keyboard focus all the same, so that it is seen.
    onOpened: {
        const row = rows()[choice]
        if (row && row.activeFocus)
            row.focusReason = Qt.TabFocusReason
    }
    function chooseRow(i) {
        const all = rows()
        if (i < 0 || i >= all.length)
            return
        // The keyboard moves first: the row it leaves stops being a Tab stop.
        all[i].forceActiveFocus(Qt.TabFocusReason)
        choice = i
    }

    Repeater {
        model: root.choices
        delegate: ChoiceRow {
            required property string modelData
            required property int index
            objectName: "reportChoice-" + index
            width: parent ? parent.width : 0
            text: modelData
            iconName: root.choice === index ? "radio_button_checked" : "radio_button_unchecked"
            onClicked: root.choice = index
            // The choices are one stop for Tab, on the one chosen; the
            // arrows choose as they move, as in any group of choices.
            focusPolicy: root.choice === index ? Qt.StrongFocus : Qt.ClickFocus
            Keys.onUpPressed: root.chooseRow(index - 1)
            Keys.onDownPressed: root.chooseRow(index + 1)
        }
    }
    actions: [
        AppButton {
            objectName: "reportCancel"
            kind: "text"
            text: "取消"
            onClicked: root.close()
        },
        AppButton {
            objectName: "reportSubmit"
            text: "提交"
            onClicked: {
                root.close()
                root.submitted(root.choices[root.choice])
            }
        }
    ]
}
