#pragma once
// The one way an object reaches QML: hand_to_qml() moves it to the GUI thread (the thread of the
// application object) and gives it QQmlEngine::CppOwnership, so that QML neither deletes it nor
// touches it on a worker thread. Records built on a worker thread (a list loaded in the
// background) are handed over there, before they are passed on; the records attached to a record
// (its loaded references and related lines) go with it.
//
// Call it on the thread that built the object. An object with a parent stays with its parent
// (Qt moves children along with it) and only takes the ownership.
class QObject;

namespace object {

// Answers `obj` (null passes through).
QObject* hand_to_qml(QObject* obj);

template <class T> T* hand_to_qml(T* obj) {
    hand_to_qml(static_cast<QObject*>(obj));
    return obj;
}

} // namespace object
