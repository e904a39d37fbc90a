/*
 * Defines the one shared editor state, starting from its in-class defaults.
 */
#include "edit/editor_state.h"

EditorState editorState;
