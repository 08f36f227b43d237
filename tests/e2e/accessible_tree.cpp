// Prints what a screen reader sees of one running program: its accessible
// objects depth first, one a line: depth, role, screen extents, name.
// A separate process so that every look is fresh: the accessibility library
// caches what it has seen and keeps its bus connection for the process' life.
//
// usage: e2e_accessible_tree PID     (exit 1 when no such program is on the bus)
//        e2e_accessible_tree PID NAME    presses its push button NAME, as a screen
//                                        reader does where no pointer reaches it
//                                        (exit 1 when there is none)

#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Names may hold tabs and line breaks; the harness reads one object a line.
std::string Escaped(const char *text)
{
    std::string out;
    for (const char *c = text; c && *c; ++c) {
        switch (*c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += *c;
        }
    }
    return out;
}

void Print(AtspiAccessible *object, int depth)
{
    gchar *role = atspi_accessible_get_role_name(object, nullptr);
    gchar *name = atspi_accessible_get_name(object, nullptr);
    AtspiRect extents{-1, -1, -1, -1};
    if (AtspiComponent *component = atspi_accessible_get_component_iface(object)) {
        if (AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            extents = *rect;
            g_free(rect);
        }
        g_object_unref(component);
    }
    bool checked = false;
    if (AtspiStateSet *states = atspi_accessible_get_state_set(object)) {
        checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        g_object_unref(states);
    }
    gchar *description = atspi_accessible_get_description(object, nullptr);
    std::printf("%d\t%s\t%d\t%d\t%d\t%d\t%d\t%s\t%s\n", depth, role ? role : "", extents.x, extents.y, extents.width,
                extents.height, checked ? 1 : 0, Escaped(name).c_str(), Escaped(description).c_str());
    g_free(role);
    g_free(name);
    g_free(description);

    const int count = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < count; ++i) {
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            Print(child, depth + 1);
            g_object_unref(child);
        }
    }
}

// Presses the first push button so named in the object's subtree.
bool Press(AtspiAccessible *object, const char *button)
{
    gchar *role = atspi_accessible_get_role_name(object, nullptr);
    gchar *name = atspi_accessible_get_name(object, nullptr);
    bool pressed = false;
    if (role && name && std::strcmp(role, "push button") == 0 && std::strcmp(name, button) == 0) {
        if (AtspiAction *action = atspi_accessible_get_action_iface(object)) {
            pressed = atspi_action_do_action(action, 0, nullptr);
            g_object_unref(action);
        }
    }
    g_free(role);
    g_free(name);
    const int count = atspi_accessible_get_child_count(object, nullptr);
    for (int i = 0; i < count && !pressed; ++i) {
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
            pressed = Press(child, button);
            g_object_unref(child);
        }
    }
    return pressed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const int pid = std::atoi(argv[1]);
    if (atspi_init() < 0)
        return 2;
    AtspiAccessible *desktop = atspi_get_desktop(0);
    int status = 1;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        const bool ours = static_cast<int>(atspi_accessible_get_process_id(application, nullptr)) == pid;
        if (ours && argc == 3) {
            status = Press(application, argv[2]) ? 0 : 1;
        } else if (ours) {
            Print(application, 0);
            status = 0;
        }
        g_object_unref(application);
        if (ours)
            break;
    }
    g_object_unref(desktop);
    std::fflush(stdout);
    return status;
}
