#pragma once

// Everything the UI Automation service keeps, in one plain struct: the service owns the
// one there is, and hands it to the providers (each holds a pointer to it) and to the
// events. Plain data: what it means is the objects', the events' and the service's.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "a11y/tree.h"
#include "reader/uia/system.h"

namespace reader {

struct Element;  // a node's provider (objects.cpp)

struct Served {
    // What the providers share, under `lock`: the tree shown, their objects, and the
    // requests. UI Automation calls them on threads of its own.
    std::mutex lock;
    std::condition_variable first_tree;
    HWND window = nullptr;
    DWORD window_thread = 0;
    void (*wake)() = nullptr;  // asks the window's thread for a frame
    a11y::Tree tree;
    float x = 0, y = 0;  // the window's place on the screen
    // One reference each, held while its node is in the tree shown.
    std::map<std::string, Element*> elements;
    int next_id = 1;  // the root's is 0
    std::vector<a11y::Request> requests;
    std::atomic<bool> serving{false};
    // Where a test keeps what UI Automation is told, in order, whether or not a client
    // listens: each event's id (a property's, for its change) and its node's key.
    std::vector<std::pair<int, std::string>>* raised = nullptr;

    // The window's thread alone: the toolkit's window procedure, which the service's
    // hook hands on to, and whether UI Automation was readied for a reader.
    WNDPROC toolkit_procedure = nullptr;
    bool ready_for_a_reader = false;
};

}  // namespace reader
