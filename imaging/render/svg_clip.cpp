/*
 * Splits an SVG document into passes, one per run of consecutive painted elements that share a
 * clip, so that each run can be drawn on its own layer and masked by its clip. Parse scans the
 * tags with a stack of open elements. It records each outermost drawable's offsets, inherited clip
 * id and transform, and the content of every clipPath by id. SplitByClip groups the drawables by
 * clip content. For each run, Compose writes a copy with all other drawables hidden and, when the
 * run is clipped, a mask copy with the run replaced by its clip shapes filled black. A parse
 * failure, a document without clips or more runs than allowed yields the whole document as one
 * unclipped pass.
 */
#include "imaging/render/svg_clip.h"

#include <algorithm>
#include <map>

namespace folv::render {

namespace {

// Elements that paint; what lies inside them (text spans) goes with them.
bool IsDrawable(std::string_view name) {
    // Names are matched exactly, so a prefixed name such as svg:path is not a drawable.
    static constexpr std::string_view kNames[] = {
        "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "image", "use"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Elements whose content is only referred to, never painted where it stands.
bool IsDefinition(std::string_view name) {
    // Parse passes this down, so everything nested in one of these, such as the shapes in a
    // clipPath, is a definition too.
    static constexpr std::string_view kNames[] = {
        "defs",   "clipPath", "pattern",        "mask",           "marker",
        "symbol", "filter",   "linearGradient", "radialGradient", "style"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The value of attribute `name` in a start tag, or empty.
std::string_view Attribute(std::string_view tag, std::string_view name) {
    // A hit counts only when preceded by whitespace and followed, after optional spaces, by '=';
    // searching for "id" in <g data-id="a" id="b"> skips the first hit, which follows '-', and
    // returns b.
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' ||
                                           tag[at - 1] == '\n' || tag[at - 1] == '\r');
        std::size_t p = at + name.size();
        while (p < tag.size() && tag[p] == ' ')
            ++p;
        if (startsWord && p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && tag[p] == ' ')
                ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const std::size_t end = tag.find(tag[p], p + 1);
                // An unclosed quote gives an empty value.
                if (end == std::string_view::npos)
                    return {};
                return tag.substr(p + 1, end - p - 1);
            }
        }
        at += name.size();
    }
    return {};
}

// "url(#id)" gives "id".
std::string_view UrlTarget(std::string_view value) {
    // "url(#c1)": hash is 4 and close is 7, giving substr(5, 2), "c1"; text not starting with
    // "url(" gives empty.
    const std::size_t hash = value.find('#');
    const std::size_t close = value.find(')', hash == std::string_view::npos ? 0 : hash);
    if (value.substr(0, 4) != "url(" || hash == std::string_view::npos ||
        close == std::string_view::npos)
        return {};
    return value.substr(hash + 1, close - hash - 1);
}

// An outermost painted element, as byte offsets into the source.
struct Drawable {
    std::size_t nameEnd = 0;  // where an attribute can be added to its start tag
    std::size_t begin = 0;    // the element, start tag to end tag
    std::size_t end = 0;
    std::string clip;       // the clip id in effect, empty for none
    std::string transform;  // its own transform attribute
};

// An element whose end tag has not been reached, with what its children inherit.
struct Open {
    std::string name;
    std::string clip;
    bool definition = false;
    std::size_t drawable = 0;  // index + 1 of the drawable it is, 0 for none
    std::size_t contentBegin = 0;
    // Kept so that a clipPath's content can be stored under its id when it closes.
    std::string id;
};

struct Parsed {
    std::vector<Drawable> drawables;
    std::map<std::string, std::string, std::less<>> clipContent;  // by clipPath id
    // False on an unterminated tag, an end tag with nothing open, or elements left open at the
    // end.
    bool ok = true;
};

// End tags pop the innermost open element by position alone.
Parsed Parse(std::string_view svg) {
    Parsed out;
    std::vector<Open> stack;
    std::size_t at = 0;
    while ((at = svg.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = svg.substr(at);
        // An unterminated comment or section skips to the end of the text.
        auto skipTo = [&](std::string_view terminator) {
            const std::size_t end = svg.find(terminator, at);
            at = end == std::string_view::npos ? svg.size() : end + terminator.size();
        };
        if (rest.starts_with("<!--")) {
            skipTo("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            skipTo("]]>");
            continue;
        }
        // Processing instructions and declarations are skipped to the next '>'.
        if (rest.starts_with("<?") || rest.starts_with("<!")) {
            skipTo(">");
            continue;
        }
        // A tag: its end is the first '>' outside quotes.
        std::size_t end = at + 1;
        // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
        char quote = 0;
        for (; end < svg.size(); ++end) {
            const char c = svg[end];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= svg.size()) {
            out.ok = false;
            return out;
        }
        const std::string_view tag = svg.substr(at, end - at + 1);
        if (tag.starts_with("</")) {
            if (stack.empty()) {
                out.ok = false;
                return out;
            }
            const Open& closing = stack.back();
            // The end offset, until now just past the start tag, is moved past the end tag so the
            // element covers its content.
            if (closing.drawable)
                out.drawables[closing.drawable - 1].end = end + 1;
            // The text between a clipPath's tags is stored under its id; a later clipPath with the
            // same id replaces it.
            if (closing.name == "clipPath" && !closing.id.empty())
                out.clipContent[closing.id] =
                    std::string(svg.substr(closing.contentBegin, at - closing.contentBegin));
            stack.pop_back();
            at = end + 1;
            continue;
        }
        // The name ends at whitespace, '/' or '>'; Compose inserts attributes at this offset.
        std::size_t nameEnd = at + 1;
        while (nameEnd < end && svg[nameEnd] != ' ' && svg[nameEnd] != '\t' &&
               svg[nameEnd] != '\n' && svg[nameEnd] != '\r' && svg[nameEnd] != '/' &&
               svg[nameEnd] != '>')
            ++nameEnd;
        Open element;
        element.name = std::string(svg.substr(at + 1, nameEnd - at - 1));
        const bool parentDefinition = !stack.empty() && stack.back().definition;
        const bool insideDrawable = !stack.empty() && stack.back().drawable;
        element.definition = parentDefinition || IsDefinition(element.name);
        // A child inherits its parent's clip unless it names its own.
        element.clip = stack.empty() ? std::string() : stack.back().clip;
        const std::string_view clip = UrlTarget(Attribute(tag, "clip-path"));
        if (!clip.empty())
            element.clip = std::string(clip);
        element.id = std::string(Attribute(tag, "id"));
        element.contentBegin = end + 1;
        // Self-closing elements never go on the stack, so their end stays just past the start tag.
        const bool selfClosing = svg[end - 1] == '/';
        // Groups are not drawables, so their shapes are counted one by one with the group's clip.
        // Anything inside a drawable, such as text spans, goes with it.
        if (!element.definition && !insideDrawable && IsDrawable(element.name)) {
            Drawable d;
            d.nameEnd = nameEnd;
            d.begin = at;
            d.end = end + 1;
            d.clip = element.clip;
            d.transform = std::string(Attribute(tag, "transform"));
            out.drawables.push_back(std::move(d));
            element.drawable = out.drawables.size();
        } else if (insideDrawable) {
            element.drawable = 0;
        }
        if (!selfClosing)
            stack.push_back(std::move(element));
        at = end + 1;
    }
    out.ok = out.ok && stack.empty();
    return out;
}

// `svg` with the drawables outside [first, last) hidden; when `maskFor` is given, the run is
// replaced by that clip content, filled black, in the first drawable's place.
std::string Compose(std::string_view svg, const Parsed& parsed, std::size_t first, std::size_t last,
                    const std::string* maskFor) {
    std::string out;
    out.reserve(svg.size() + 24 * parsed.drawables.size());
    std::size_t copied = 0;
    // Source text between drawables is copied in order; copied marks how far.
    for (std::size_t i = 0; i < parsed.drawables.size(); ++i) {
        const Drawable& d = parsed.drawables[i];
        const bool inRun = i >= first && i < last;
        // In a document pass the run's drawables are left in the text, which the next append
        // copies unchanged.
        if (inRun && !maskFor)
            continue;
        // The mask replaces only the run's first drawable; the run's other drawables fall through
        // and are hidden like the rest.
        if (inRun && i == first) {
            out.append(svg.substr(copied, d.begin - copied));
            out.append("<g fill=\"#000000\" stroke=\"none\"");
            // The clip's shapes lie in the referring element's user space, which includes that
            // element's own transform.
            if (!d.transform.empty())
                out.append(" transform=\"").append(d.transform).append("\"");
            out.append(">");
            std::string content = *maskFor;
            // Both names are 9 characters; the shapes are filled with the rule they clipped by.
            for (std::size_t p = 0; (p = content.find("clip-rule", p)) != std::string::npos;)
                content.replace(p, 9, "fill-rule");
            out.append(content).append("</g>");
            // Skipping past the whole element drops it from the mask.
            copied = d.end;
            continue;
        }
        // The attribute goes right after the name: <path d="…"> becomes <path display="none"
        // d="…">.
        out.append(svg.substr(copied, d.nameEnd - copied));
        out.append(" display=\"none\"");
        copied = d.nameEnd;
    }
    out.append(svg.substr(copied));
    return out;
}

}  // namespace

std::vector<SvgPass> SplitByClip(std::string_view svg, std::size_t maxPasses) {
    std::vector<SvgPass> whole(1);
    whole[0].document = std::string(svg);
    // Without any clip-path text there is no need to parse.
    if (svg.find("clip-path") == std::string_view::npos)
        return whole;
    Parsed parsed = Parse(svg);
    if (!parsed.ok)
        return whole;
    // Clips are told apart by their content: a metafile that sets the same clip again gets a
    // new id for it.
    std::vector<const std::string*> clipOf;
    for (const Drawable& d : parsed.drawables) {
        // A clip id naming no stored clipPath counts as no clip.
        const auto found = parsed.clipContent.find(d.clip);
        clipOf.push_back(found == parsed.clipContent.end() ? nullptr : &found->second);
    }
    // Same pointer, both null included, or equal content.
    auto sameClip = [](const std::string* a, const std::string* b) {
        return a == b || (a && b && *a == *b);
    };
    // Clips A A B none B give run starts 0, 2, 3, 4: four passes.
    std::vector<std::size_t> runStarts;
    for (std::size_t i = 0; i < clipOf.size(); ++i) {
        if (i == 0 || !sameClip(clipOf[i], clipOf[i - 1]))
            runStarts.push_back(i);
    }
    const bool anyClip = std::any_of(clipOf.begin(), clipOf.end(), [](auto* c) { return c; });
    // Beyond maxPasses runs the document is drawn once, unclipped.
    if (!anyClip || runStarts.size() > maxPasses)
        return whole;
    std::vector<SvgPass> passes;
    for (std::size_t r = 0; r < runStarts.size(); ++r) {
        const std::size_t first = runStarts[r];
        const std::size_t last = r + 1 < runStarts.size() ? runStarts[r + 1] : clipOf.size();
        SvgPass pass;
        pass.document = Compose(svg, parsed, first, last, nullptr);
        // Unclipped runs have no mask and are drawn straight onto the picture.
        if (clipOf[first])
            pass.mask = Compose(svg, parsed, first, last, clipOf[first]);
        passes.push_back(std::move(pass));
    }
    return passes;
}

}  // namespace folv::render
