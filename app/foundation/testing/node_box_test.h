#pragma once

// For tests of a box of nodes: nodes looked up by id in a built tree, and a fixture that shows
// the box in a NodeView on the offscreen platform, with the io_context its actions run on.
//
//   EXPECT_EQ(testing::nodeAt(box, "erasure.error").text, "The host is still running.");
//
//   class HostSomethingBoxTest : public testing::NodeBoxTest {
//     protected:
//       HostSomethingBoxTest() : NodeBoxTest(registerDesignSystem) { ... }
//       void redraw() { view_->setNode(box_.node()); }
//       HostSomethingBox box_{controller_, io_.get_executor()};
//   };
//   click("something.reload");    // presses the button, then runs what it queued

#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/foundation/view_node.h"

#include <QCoreApplication>
#include <QPushButton>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelko::app::testing {

// The node `id` below `root`; throws when there is none, so the test stops there.
inline const Node& nodeAt(const Node& root, const std::string& id) {
    const Node* found = findNode(root, id);
    if (!found)
        throw std::runtime_error("no node " + id);
    return *found;
}

inline bool hasNode(const Node& root, const std::string& id) {
    return findNode(root, id) != nullptr;
}

class NodeBoxTest : public ::testing::Test {
  protected:
    // `registerComponents` fills the renderer before the view is made.
    explicit NodeBoxTest(const std::function<void(NodeRenderer&)>& registerComponents) {
        registerComponents(renderer_);
        view_ = std::make_unique<NodeView>(renderer_);
    }

    void TearDown() override {
        view_.reset();
        OffscreenApplication::drainEvents();
    }

    // Runs what the box's actions queued, then the events that follow from it.
    void settle() {
        io_.restart();
        io_.poll();
        QCoreApplication::processEvents();
    }
    QPushButton* button(const std::string& id) { return buttonNamed(*view_, id); }
    void click(const std::string& id) {
        pressButton(*view_, id);
        settle();
    }

    boost::asio::io_context io_;
    NodeRenderer renderer_;
    std::unique_ptr<NodeView> view_;
};

} // namespace pelko::app::testing
