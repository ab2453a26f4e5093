import QtQuick
import Chengzhou

// The wide rail of destinations. The screen says which one is selected and
// which one wants attention (a dot), and acts on the one chosen.
Column {
    id: rail
    property int selected: Destinations.Home
    property int attention: -1
    signal chosen(int destination)
    spacing: 6
    Repeater {
        model: Destinations.rail
        delegate: NavButton {
            required property var modelData
            iconName: modelData.icon
            label: modelData.label
            selected: rail.selected === modelData.destination
            attention: rail.attention === modelData.destination
            onClicked: rail.chosen(modelData.destination)
        }
    }
}
