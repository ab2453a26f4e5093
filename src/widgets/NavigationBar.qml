import QtQuick
import Chengzhou

// The narrow bar of four destinations, spread across its width. The screen
// says which place is selected and which destination wants attention, and
// acts on the place chosen.
Row {
    id: bar
    property int selectedPosition: 0
    property int attention: -1
    property real availableWidth: width
    signal chosen(int position, int destination)
    spacing: Math.max(8, (availableWidth - 4 * 80) / 5)
    Repeater {
        model: Destinations.bar
        delegate: NavButton {
            required property var modelData
            required property int index
            iconName: modelData.icon
            label: modelData.label
            selected: bar.selectedPosition === index
            attention: bar.attention === modelData.destination
            onClicked: bar.chosen(index, modelData.destination)
        }
    }
}
