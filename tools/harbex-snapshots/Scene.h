#pragma once

// Named scenes for the screenshot tool. A scene builds a top-level widget
// over the scripted facade; the tool shows it, lets it settle and writes
// <name>.png. Add scenes from any file of this folder:
//
//   HARBEX_SCENE("main-type-page") { return std::make_unique<...>(...); }
//
// where the body may script `facade` (a FakeFacade) first.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FakeFacade;

namespace snapshots {

using SceneFactory = std::function<std::unique_ptr<QWidget>(FakeFacade& facade)>;

struct Scene {
    std::string name;
    SceneFactory make;
};

// Every registered scene, by name.
std::vector<Scene>& Scenes();

struct SceneRegistrar {
    SceneRegistrar(const char* name, SceneFactory make) {
        Scenes().push_back({name, std::move(make)});
    }
};

}  // namespace snapshots

#define HARBEX_SCENE_CONCAT2(a, b) a##b
#define HARBEX_SCENE_CONCAT(a, b) HARBEX_SCENE_CONCAT2(a, b)
// Each scene's names are numbered by a counter that runs on across every
// file the compiler reads at once, where line numbers would repeat.
#define HARBEX_SCENE(name) HARBEX_SCENE_NUMBERED(name, __COUNTER__)
#define HARBEX_SCENE_NUMBERED(name, number)                                              \
    static std::unique_ptr<QWidget> HARBEX_SCENE_CONCAT(MakeScene, number)(FakeFacade&); \
    static const snapshots::SceneRegistrar HARBEX_SCENE_CONCAT(kScene, number)(          \
        name, &HARBEX_SCENE_CONCAT(MakeScene, number));                                  \
    static std::unique_ptr<QWidget> HARBEX_SCENE_CONCAT(                                 \
        MakeScene, number)([[maybe_unused]] FakeFacade & facade)
