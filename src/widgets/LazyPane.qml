import QtQuick

// A destination of a StackLayout, built the first time it becomes the current
// one and kept from then on: destinations the user never opens cost nothing
// at start.
Loader {
    id: pane
    // Its index in the StackLayout, and the layout's current index.
    required property int place
    required property int current
    active: false
    onCurrentChanged: if (current === place) active = true
    Component.onCompleted: if (current === place) active = true
}
