#include "VantorelShared/platform/wayland/WaylandDisplayList.h"

#include "VantorelShared/platform/wayland/WaylandConnection.h"
#include "VantorelShared/platform/wayland/WaylandError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <wayland-client.h>
#include <xdg-output-unstable-v1-client-protocol.h>

namespace vantorel {

namespace {

// What the compositor says about one output. The logical rectangle comes
// from xdg-output where the compositor has it, else from wl_output's
// position and its current mode divided by its scale.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    std::int32_t x = 0, y = 0;
    std::int32_t modeWidth = 0, modeHeight = 0;
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::int32_t scale = 1;
    bool hasLogical = false;
    std::int32_t logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (xdgOutput != nullptr)
            zxdg_output_v1_destroy(xdgOutput);
        if (output != nullptr) {
            if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
    }

    DisplayInfo info() const {
        if (hasLogical)
            return DisplayInfo{0, name, logicalX, logicalY, logicalWidth, logicalHeight, false};
        const bool turned = (transform & WL_OUTPUT_TRANSFORM_90) != 0;
        const std::int32_t divisor = std::max(scale, 1);
        const std::int32_t width = (turned ? modeHeight : modeWidth) / divisor;
        const std::int32_t height = (turned ? modeWidth : modeHeight) / divisor;
        return DisplayInfo{0, name, x, y, width, height, false};
    }
};

struct Registry {
    std::vector<std::unique_ptr<Output>> outputs;
    zxdg_output_manager_v1* outputManager = nullptr;

    ~Registry() {
        outputs.clear();
        if (outputManager != nullptr)
            zxdg_output_manager_v1_destroy(outputManager);
    }
};

void onGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<Output*>(data);
    output->x = x;
    output->y = y;
    output->transform = transform;
}

void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0)
        return;
    auto* output = static_cast<Output*>(data);
    output->modeWidth = width;
    output->modeHeight = height;
}

void onOutputDone(void*, wl_output*) {}

void onScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
}

void onOutputName(void* data, wl_output*, const char* name) {
    auto* output = static_cast<Output*>(data);
    // xdg-output's name, when it comes, says the same.
    if (output->name.empty())
        output->name = name;
}

void onOutputDescription(void*, wl_output*, const char*) {}

constexpr wl_output_listener outputListener{onGeometry, onMode,       onOutputDone,
                                            onScale,    onOutputName, onOutputDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<Output*>(data);
    output->hasLogical = true;
    output->logicalX = x;
    output->logicalY = y;
}

void onLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* output = static_cast<Output*>(data);
    output->hasLogical = true;
    output->logicalWidth = width;
    output->logicalHeight = height;
}

void onXdgDone(void*, zxdg_output_v1*) {}

void onXdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Output*>(data)->name = name;
}

void onXdgDescription(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener xdgOutputListener{onLogicalPosition, onLogicalSize, onXdgDone, onXdgName,
                                                    onXdgDescription};

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* state = static_cast<Registry*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
        wl_output_add_listener(output->output, &outputListener, output.get());
        state->outputs.push_back(std::move(output));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               state->outputManager == nullptr) {
        state->outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
    }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};

struct RegistryDeleter {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

} // namespace

DisplayList WaylandDisplayList::read(const WaylandConnection& connection) {
    if (connection.hasError())
        throw WaylandError("no connection to a Wayland compositor");
    Registry state;
    const std::unique_ptr<wl_registry, RegistryDeleter> registry(wl_display_get_registry(connection.get()));
    wl_registry_add_listener(registry.get(), &registryListener, &state);
    // The globals, then each output's description.
    connection.roundtrip(answerTimeout);
    if (state.outputManager != nullptr) {
        for (const auto& output : state.outputs) {
            output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(state.outputManager, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output.get());
        }
    }
    connection.roundtrip(answerTimeout);

    std::vector<DisplayInfo> outputs;
    for (const auto& output : state.outputs)
        outputs.push_back(output->info());
    return fromOutputs(std::move(outputs));
}

DisplayList WaylandDisplayList::fromOutputs(std::vector<DisplayInfo> outputs) {
    DisplayList list;
    std::vector<std::string> names;
    for (DisplayInfo& display : outputs) {
        // An output being set up or turned off has no area to capture.
        if (display.width <= 0 || display.height <= 0)
            continue;
        names.push_back(display.name);
        list.displays.push_back(std::move(display));
    }
    const auto ids = displayIDsForNames(names);
    for (std::size_t i = 0; i < list.displays.size(); ++i)
        list.displays[i].id = ids[i];

    const auto atOrigin =
        std::find_if(list.displays.begin(), list.displays.end(),
                     [](const DisplayInfo& display) { return display.x == 0 && display.y == 0; });
    // Wayland has no primary output; the one at the origin is where
    // desktops put their panel and first windows.
    if (atOrigin != list.displays.end())
        list.mainDisplayID = atOrigin->id;
    else if (!list.displays.empty())
        list.mainDisplayID = list.displays.front().id;
    return list;
}

DisplayList WaylandDisplayList::currentDisplays() {
    const WaylandConnection connection;
    if (connection.hasError())
        return {};
    try {
        return read(connection);
    } catch (const WaylandError&) {
        return {};
    }
}

} // namespace vantorel
