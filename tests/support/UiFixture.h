#pragma once
#include <string>

#include "HostFixture.h"
#include "ZevraReplayPlayerTestAccess.h"

// The loaded plugin with the host's Dear ImGui frames, and a mouse that
// clicks items by their label as drawn in the last frame.
class UiFixture : public HostFixture {
protected:
    void TearDown() override {
        // Every frame of every test kept Dear ImGui's own checks.
        if (host && !expectAssertFailures) {
            EXPECT_TRUE(host->Ui().AssertFailures().empty());
        }
        HostFixture::TearDown();
    }

    bool expectAssertFailures = false;

    ZevraReplayPlayer& Plugin() { return ZevraReplayPlayerTestAccess::Of(*plugin); }

    // Move over the item, press and release, a drawing pass for each step.
    // (fx, fy) is the point in the item's box, 0 to 1 from its top left.
    void Click(const std::string& label, float fx = 0.5f, float fy = 0.5f) {
        Draw();
        ASSERT_TRUE(host->Ui().MoveMouseTo(label, fx, fy)) << "no item " << label;
        Draw();
        host->Ui().SetMouseDown(true);
        Draw();
        host->Ui().SetMouseDown(false);
        Draw();
    }

    // Press on the item at (fx, 0.5) of its box, move the mouse by dx pixels
    // and release, a drawing pass for each step.
    void Drag(const std::string& label, float fx, float dx) {
        Draw();
        auto item = host->Ui().FindItem(label);
        ASSERT_TRUE(item) << "no item " << label;
        const float x = item->minX + (item->maxX - item->minX) * fx;
        const float y = (item->minY + item->maxY) / 2;
        host->Ui().MoveMouse(x, y);
        Draw();
        host->Ui().SetMouseDown(true);
        Draw();
        host->Ui().MoveMouse(x + dx, y);
        Draw();
        host->Ui().SetMouseDown(false);
        Draw();
    }

    void Hover(const std::string& label) {
        Draw();
        ASSERT_TRUE(host->Ui().MoveMouseTo(label)) << "no item " << label;
        Draw(2);  // a tooltip shows from its second frame
    }

    bool Drawn(const std::string& label) { return host->Ui().FindItem(label).has_value(); }

    bool Checked(const std::string& label) {
        auto item = host->Ui().FindItem(label);
        EXPECT_TRUE(item) << "no item " << label;
        return item && item->checked;
    }

    std::string Cvar(const std::string& name) { return host->CvarValue(name); }

    void ShowWindow() {
        Console("togglemenu zevra");
        ASSERT_TRUE(host->IsWindowShown());
    }
};
