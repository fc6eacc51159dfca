/*
 * Runs the launcher's steps against whatever library the handed-in search finds. Each failure
 * shows one OK-only message box through the handed-in prompts and ends the run with kLaunchFailed.
 */
#include "launcher/launch.h"

#include "platform/modules.h"

namespace folv {
namespace {

void Tell(Prompts& prompts, std::u16string_view text, std::u16string_view caption,
          PromptIcon icon) {
    MessageRequest request;
    request.text = std::u16string(text);
    request.caption = std::u16string(caption);
    request.icon = icon;
    request.buttons = PromptButtons::Ok;
    prompts.Message(request);
}

}  // namespace

int Launch(const std::function<std::optional<std::u16string>(std::u16string_view)>& search,
           Prompts& prompts, std::u16string_view startPath) {
    // No result, an empty one, or one of 260 characters or more all count as not found.
    const std::optional<std::u16string> path = search(u"FOLVANE.DLL");
    // COM needs nothing here; its place in the order is kept by the steps around it.
    if (!path || path->empty() || path->size() >= 260) {
        Tell(prompts, u"Could not find FOLVANE.DLL!", u"alert", PromptIcon::Warning);
        return kLaunchFailed;
    }
    // A library that will not load gets the second message, with a different caption and no icon.
    std::unique_ptr<Module> library = LoadModule(*path);
    if (!library) {
        Tell(prompts, u"Error loading DLL", u"Alert", PromptIcon::None);
        return kLaunchFailed;
    }
    using Thumb = int();
    using Plain = void();
    using Named = void(const char16_t*);
    // Any lookup may give null; all four must be present before anything is called, so a library
    // lacking one is never run halfway.
    Thumb* thumb = library->Find<Thumb>("thumb");
    Plain* setMdi = library->Find<Plain>("SetMDI");
    Plain* setSingle = library->Find<Plain>("SetSINGLE");
    Named* setName = library->Find<Named>("SetArxAppName");
    int status = 0;
    if (thumb != nullptr && setMdi != nullptr && setSingle != nullptr && setName != nullptr) {
        if (!startPath.empty()) {
            // SetStartPath is optional: without it the path is dropped silently. The copy gives
            // the call a terminated string.
            if (Named* setStart = library->Find<Named>("SetStartPath"))
                setStart(std::u16string(startPath).c_str());
        }
        // thumb's own return value is ignored; status stays 0.
        thumb();
    } else {
        Tell(prompts, u"FOLVANE function(s) was NOT accessed", u"Error", PromptIcon::None);
        status = kLaunchFailed;
    }
    // The library is unloaded on both the run and the missing-export paths before the status goes
    // back.
    library.reset();
    return status;
}

}  // namespace folv
