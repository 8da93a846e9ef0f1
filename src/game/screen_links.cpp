/*
 * Keeps one factory pointer for the whole process; a later installation replaces it, and null
 * removes it.
 */
#include "game/screen_links.h"

namespace {
TTitleScreenFactory g_titleFactory = nullptr;
}  // namespace

void SetTitleScreenFactory(TTitleScreenFactory factory) { g_titleFactory = factory; }

TTitleScreenFactory GetTitleScreenFactory() { return g_titleFactory; }

TTask* NewTitleScreen() { return g_titleFactory != nullptr ? g_titleFactory() : nullptr; }
