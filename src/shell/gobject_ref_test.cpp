// The owner gives up its reference exactly once: when it goes, when it is
// reset or assigned over, never twice after a move.
#include "shell/gobject_ref.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace borvane {
namespace {

static_assert(!std::is_copy_constructible_v<GObjectRef<GObject>>);
static_assert(!std::is_copy_assignable_v<GObjectRef<GObject>>);
static_assert(!std::is_copy_constructible_v<ScriptReply>);

// A fresh object and a pointer that turns null when the object is finalised.
struct Watched {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    gpointer alive = object;
    Watched() { g_object_add_weak_pointer(object, &alive); }
    ~Watched() {
        if (alive) g_object_remove_weak_pointer(object, &alive);
    }
};

TEST(GObjectRef, ReleasesTheAdoptedReferenceOnceAfterMoves) {
    Watched w;
    {
        auto a = GObjectRef<GObject>::adopt(w.object);
        GObjectRef<GObject> b = std::move(a);
        GObjectRef<GObject> c;
        c = std::move(b);
        EXPECT_FALSE(a);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), w.object);
        EXPECT_NE(w.alive, nullptr);
    }
    EXPECT_EQ(w.alive, nullptr);
}

TEST(GObjectRef, RetainTakesAReferenceOfItsOwn) {
    Watched w;
    {
        auto held = GObjectRef<GObject>::retain(w.object);
        g_object_unref(w.object);  // the creator lets go; the owner keeps it alive
        EXPECT_NE(w.alive, nullptr);
    }
    EXPECT_EQ(w.alive, nullptr);
}

TEST(GObjectRef, AssigningOverReleasesTheOldReference) {
    Watched first;
    Watched second;
    auto held = GObjectRef<GObject>::adopt(first.object);
    held = GObjectRef<GObject>::adopt(second.object);
    EXPECT_EQ(first.alive, nullptr);
    EXPECT_NE(second.alive, nullptr);
    held.reset();
    EXPECT_EQ(second.alive, nullptr);
}

}  // namespace
}  // namespace borvane
