// The two NDI plug-ins as GStreamer sees them after the process's static
// registration, and what happens when the runtime cannot be loaded.
#include "NdiTestSupport.h"
#include "pelndiaudiosrc.h"
#include "pelndiutil.h"
#include "pelndivideosrc.h"

#include <gst/base/gstpushsrc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zolv::kel::cGstPtr;
namespace ndi = kel::test::ndi;

// Takes over NdiTest's setup and its check for leftover frames, receivers and finders, so elements
// made in these tests must be released by the end of the test body.
class NdiElements : public kel::test::NdiTest {};

// Returns null when the factory is unknown, so callers assert on the result before using it.
cGstPtr<GstElement> makeElement(const char* factory)
{
    cGstPtr<GstElement> element(gst_element_factory_make(factory, nullptr));
    // A new element carries a floating reference. Sinking it makes that reference the pointer's
    // own; otherwise the next owner to sink it would take over the reference that cGstPtr later
    // drops.
    if (element)
        gst_object_ref_sink(element.get());
    return element;
}

GstDebugCategory* testCategory()
{
    // Created at the first call and shared by later ones, since a GStreamer debug category stays
    // registered for the life of the process.
    static GstDebugCategory* category = _gst_debug_category_new("ndi-tests", 0, "NDI tests");
    return category;
}

struct PluginCase {
    // One name serves three lookups: the descriptor, the plug-in in the registry and the element
    // factory.
    const char* name;
    const GstPluginDesc* (*desc)();
    const char* description;
    const char* typeName;
    const char* longName;
    const char* elementDescription;
    // Parsed and compared as caps, not as text, so spacing and the order of fields do not matter.
    const char* templateCaps;
};

std::ostream& operator<<(std::ostream& out, const PluginCase& c) { return out << c.name; }

const PluginCase pluginCases[] = {
    {"pelndivideosrc", gst_plugin_pelndivideosrc_get_desc, "Pel ndi video src", "PELNdiVideoSrc",
     "An NDI video source plugin", "Create a NDI source for a NDI stream",
     "video/x-raw, format = (string) { UYVY, RGBx, BGRx, v216 }, width = (int) [ 16, 4096 ], "
     "height = (int) [ 16, 4096 ]"},
    {"pelndiaudiosrc", gst_plugin_pelndiaudiosrc_get_desc, "Pel ndi audio src", "PELNdiAudioSrc",
     "An NDI audio source plugin", "Create a NDI audio source for a NDI stream",
     "audio/x-raw, format = (string) {S16LE}, channels = (int) [ 1, MAX ], rate = (int) [ 8000, "
     "96000 ]"},
};

// NdiTest is already a GoogleTest fixture, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base class.
class NdiPlugin : public kel::test::NdiTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(NdiPlugin, DescriptorFactoryAndMetadata)
{
    const PluginCase& c = GetParam();
    const GstPluginDesc* desc = c.desc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->major_version, GST_VERSION_MAJOR);
    EXPECT_EQ(desc->minor_version, GST_VERSION_MINOR);
    EXPECT_STREQ(desc->name, c.name);
    EXPECT_STREQ(desc->description, c.description);
    EXPECT_STREQ(desc->version, "24.02.02");
    EXPECT_STREQ(desc->license, "LGPL");
    EXPECT_STREQ(desc->source, "pelndi");
    EXPECT_STREQ(desc->package, "pelndi");
    EXPECT_STREQ(desc->origin, "PEL");
    // A descriptor without a release date holds null here, not an empty string.
    EXPECT_EQ(desc->release_datetime, nullptr);

    // The registry lookup returns a new reference, which the smart pointer releases. It finds the
    // plug-in by name, so registration must have run before this test.
    cGstPtr<GstPlugin> plugin(gst_registry_find_plugin(gst_registry_get(), c.name));
    ASSERT_TRUE(plugin);
    cGstPtr<GstElementFactory> factory(gst_element_factory_find(c.name));
    ASSERT_TRUE(factory);
    // With rank NONE GStreamer's automatic element selection passes these sources over, so a
    // pipeline has to name them.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory.get())), GST_RANK_NONE);
    const GType type = gst_element_factory_get_element_type(factory.get());
    EXPECT_STREQ(g_type_name(type), c.typeName);
    // Compares the direct parent, which is stricter than asking whether the type derives from
    // GstPushSrc.
    EXPECT_EQ(g_type_parent(type), GST_TYPE_PUSH_SRC);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_LONGNAME), c.longName);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_KLASS), "src/NDI");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_DESCRIPTION),
                 c.elementDescription);
    const std::string author =
        gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_AUTHOR);
    // Searching backwards from position 0 is a test for the prefix; whatever follows the bracket
    // is left unchecked.
    EXPECT_EQ(author.rfind("ZOLV <", 0), 0u) << author;

    // The class reference keeps the pad template usable: the template is borrowed from the class
    // and not released here, unlike the caps taken from it below, which are a new reference. The
    // class is therefore let go last.
    auto* klass = GST_ELEMENT_CLASS(g_type_class_ref(type));
    GstPadTemplate* templ = gst_element_class_get_pad_template(klass, "src");
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(GST_PAD_TEMPLATE_PRESENCE(templ), GST_PAD_ALWAYS);
    cGstPtr<GstCaps> caps(gst_pad_template_get_caps(templ));
    cGstPtr<GstCaps> expected(gst_caps_from_string(c.templateCaps));
    EXPECT_TRUE(gst_caps_is_equal(caps.get(), expected.get()));
    // Together with the lookup above, this shows that src is the one pad template the element has.
    EXPECT_EQ(g_list_length(gst_element_class_get_pad_template_list(klass)), 1u);
    g_type_class_unref(klass);
}

INSTANTIATE_TEST_SUITE_P(Both, NdiPlugin, ::testing::ValuesIn(pluginCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct Property {
    // The number under which the property is installed, which the element's own get and set code
    // receives.
    guint id;
    const char* name;
    const char* nick;
    const char* blurb;
};

// Lists the properties an element type installs itself, in order of their ids. The returned specs
// still belong to the class, so callers read them and do not free them.
std::vector<GParamSpec*> ownProperties(GType type)
{
    auto* klass = G_OBJECT_CLASS(g_type_class_ref(type));
    guint count = 0;
    // This also returns properties inherited from GstBaseSrc, GstElement and GstObject, hence the
    // filter on owner_type. Only the array belongs to the caller, which is why g_free is applied
    // to it and not to its entries.
    GParamSpec** specs = g_object_class_list_properties(klass, &count);
    std::vector<GParamSpec*> own;
    for (guint i = 0; i < count; ++i)
        if (specs[i]->owner_type == type)
            own.push_back(specs[i]);
    g_free(specs);
    g_type_class_unref(klass);
    // The listing order is not something to rely on, and expectProperties compares by position, so
    // the ids decide the order.
    std::sort(own.begin(), own.end(), [](auto* a, auto* b) { return a->param_id < b->param_id; });
    return own;
}

void expectProperties(GType type, const std::vector<Property>& expected)
{
    const auto own = ownProperties(type);
    // A differing count has to stop here, because the loop indexes both lists with the same i. The
    // ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(own.size(), expected.size());
    for (size_t i = 0; i < own.size(); ++i) {
        // Adds the property's name to each failure below, which would otherwise show two values
        // without saying where they belong.
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(own[i]->param_id, expected[i].id);
        EXPECT_STREQ(g_param_spec_get_name(own[i]), expected[i].name);
        EXPECT_STREQ(g_param_spec_get_nick(own[i]), expected[i].nick);
        EXPECT_STREQ(g_param_spec_get_blurb(own[i]), expected[i].blurb);
        EXPECT_TRUE(own[i]->flags & G_PARAM_READABLE);
        EXPECT_TRUE(own[i]->flags & G_PARAM_WRITABLE);
    }
}

TEST_F(NdiElements, PropertyTablesOfBothElements)
{
    expectProperties(GST_TYPE_NDIVIDEOSRC,
                     {{1, "ndi-name", "Sender NDI name in the following format: MACHINE_NAME (NDI_SOURCE_NAME)",
                       "NDI stream name of the sender"},
                      {2, "receiver-ndi-name", "Receiver NDI Name", "NDI stream name of this receiver"},
                      {3, "connect-timeout", "Connect timeout", "connection timeout in ms"},
                      {4, "timeout", "Receive timeout", "Receive timeout in ms"},
                      {5, "bandwidth-mode", "bandwidth-mode", "bandwidth-mode"},
                      {6, "color-format", "color format", "Video color format"},
                      {7, "timestamp-mode", "timestamp-mode", "timestamp-mode"}});
    // The audio source has no bandwidth or color property, so its timestamp-mode has id 5 where
    // the video source uses 7. The ids are not interchangeable between the two elements.
    expectProperties(GST_TYPE_NDIAUDIOSRC,
                     {{1, "ndi-name",
                       "Sender NDI name (case sensitive) in the following format: MACHINE_NAME (NDI_SOURCE_NAME)",
                       "NDI stream name of the sender"},
                      {2, "receiver-ndi-name", "Receiver NDI Name", "NDI stream name of this receiver"},
                      {3, "connect-timeout", "Connect timeout", "connection timeout in ms"},
                      {4, "timeout", "Receive timeout", "Receive timeout in ms"},
                      {5, "timestamp-mode", "timestamp-mode", "timestamp-mode"}});

    auto video = makeElement("pelndivideosrc");
    auto audio = makeElement("pelndiaudiosrc");
    ASSERT_TRUE(video && audio);
    // The numbers start at values that differ from the expected defaults, so a property that was
    // not filled in shows up as a failure.
    guint connect = 0, timeout = 0;
    gint videoMode = -1, audioMode = -1, bandwidth = -1, color = -1;
    gchar* name = nullptr;
    // The arguments are untyped, so each variable must have the size its property writes, and the
    // list must end with a null pointer.
    g_object_get(video.get(), "connect-timeout", &connect, "timeout", &timeout, "timestamp-mode",
                 &videoMode, "bandwidth-mode", &bandwidth, "color-format", &color, "ndi-name", &name,
                 nullptr);
    g_object_get(audio.get(), "timestamp-mode", &audioMode, nullptr);
    EXPECT_EQ(connect, 3000u);
    EXPECT_EQ(timeout, 5000u);
    EXPECT_EQ(videoMode, 0);
    // The defaults differ between the two elements: mode 0, the received time, for video and mode
    // 1 for audio.
    EXPECT_EQ(audioMode, 1);
    EXPECT_EQ(bandwidth, 1);
    EXPECT_EQ(color, 100);
    EXPECT_EQ(name, nullptr);
    // A live source delivers no data while paused, which matters to whoever waits for the pipeline
    // to preroll.
    EXPECT_TRUE(gst_base_src_is_live(GST_BASE_SRC(video.get())));

    // Strings are owned and replaced; the bandwidth code reads back 0 or 1.
    g_object_set(video.get(), "ndi-name", "A (one)", "receiver-ndi-name", "me", "bandwidth-mode", 0,
                 nullptr);
    // Sets the name a second time, so the read below has to give the new text and not the first
    // one.
    g_object_set(video.get(), "ndi-name", "B (two)", nullptr);
    g_object_get(video.get(), "ndi-name", &name, "bandwidth-mode", &bandwidth, nullptr);
    EXPECT_STREQ(name, "B (two)");
    EXPECT_EQ(bandwidth, 0);
    // Reading a string property yields a copy owned by the caller, hence the free.
    g_free(name);
}

TEST_F(NdiElements, EnumerationsCarryTheirNames)
{
    struct Value {
        GType type;
        const char* typeName;
        int value;
        const char* nick;
    };
    // The nicks are what a pipeline description accepts, so changing one breaks existing
    // descriptions. The two elements spell mode 0 differently, received-time and receive-time.
    // GObject type names are unique in a process, so the audio enumeration carries its own.
    const Value values[] = {
        {gst_ndivideosrc_timestamp_mode_get_type(), "timestamp-mode", 0, "received-time"},
        {gst_ndivideosrc_timestamp_mode_get_type(), "timestamp-mode", 3, "auto"},
        {gst_ndiaudiosrc_timestamp_mode_get_type(), "audio-timestamp-mode", 0, "receive-time"},
        {gst_ndiaudiosrc_timestamp_mode_get_type(), "audio-timestamp-mode", 2, "timestamp"},
        {gst_ndivideosrc_bandwidth_mode_get_type(), "bandwidth-mode", 0, "lowest"},
        {gst_ndivideosrc_color_format_get_type(), "color-format", 101, "best"},
        {gst_ndivideosrc_color_format_get_type(), "color-format", 2, "rgbx_rgba"},
    };
    for (const Value& v : values) {
        EXPECT_STREQ(g_type_name(v.type), v.typeName);
        // The value found below lies inside the class, so the reference is held until its nick has
        // been compared.
        auto* klass = G_ENUM_CLASS(g_type_class_ref(v.type));
        const GEnumValue* found = g_enum_get_value(klass, v.value);
        ASSERT_NE(found, nullptr) << v.typeName << " " << v.value;
        EXPECT_STREQ(found->value_nick, v.nick);
        g_type_class_unref(klass);
    }
}

// Without the runtime: a line on standard error instead of the message box,
// the element error at creation, and a pipeline that fails to start cleanly.
struct LoadCase {
    const char* what;
    const char* factory;
    int setup; // 0 no folder variable, 1 a folder without the library, 2 initialise refuses
    // A null text means that stream is not checked for the case.
    const char* stderrText;
    const char* stdoutText;
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.what; }

class NdiRuntimeLoad : public kel::test::NdiTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(NdiRuntimeLoad, ElementErrorAndCleanFailure)
{
    const LoadCase& c = GetParam();
    // Changes to the folder variable do not reach the next test, because NdiTest::SetUp sets it
    // again each time.
    if (c.setup == 0)
        g_unsetenv("NDI_RUNTIME_DIR_V6");
    else if (c.setup == 1)
        g_setenv("NDI_RUNTIME_DIR_V6", "/nonexistent/ndi", TRUE);
    else
        ndi::setInitializeResult(false);
    // A known address lets the test recognise it in the printed message. The fixture does not
    // restore this variable, so the test removes it again below.
    g_setenv(PEL_NDI_DOWNLOAD_URL_ENV, "https://example.invalid/ndi", TRUE);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // The inner block destroys the pipeline before the captured output is read and the finders
        // are counted, so both include what its shutdown does.
        kel::test::NdiPipeline pipeline(std::string(c.factory) + " ndi-name=\"X (y)\" ! fakesink");
        // Parsing still succeeds without the runtime: the element exists and reports its trouble
        // on the bus when the pipeline is started.
        ASSERT_TRUE(pipeline.parsed());
        EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        const auto error = pipeline.error(std::chrono::seconds(2));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "Impossible to load NDI library");
    }
    // Reading the text also ends the capture, so failure messages from the checks below reach the
    // real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    g_unsetenv(PEL_NDI_DOWNLOAD_URL_ENV);
    if (c.stderrText != nullptr) {
        EXPECT_NE(err.find("Runtime Warning."), std::string::npos) << err;
        EXPECT_NE(err.find(c.stderrText), std::string::npos) << err;
        EXPECT_NE(err.find("https://example.invalid/ndi"), std::string::npos) << err;
    }
    if (c.stdoutText) {
        EXPECT_NE(out.find(c.stdoutText), std::string::npos) << out;
    }
    // A start that failed must not leave a finder behind.
    EXPECT_EQ(ndi::counters().liveFinders, 0);
}

// The two folder problems ask for different things on standard error: install when the variable is
// unset, re-install when the folder lacks the library. A runtime that loads but refuses to
// initialise prints to standard output instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, NdiRuntimeLoad,
    ::testing::Values(
        LoadCase{"video_unset", "pelndivideosrc", 0,
                 "Please install the NewTek NDI Runtimes to use this application.", nullptr},
        LoadCase{"audio_unset", "pelndiaudiosrc", 0,
                 "Please install the NewTek NDI Runtimes to use this application.", nullptr},
        LoadCase{"video_missing_file", "pelndivideosrc", 1,
                 "Please re-install the NewTek NDI Runtimes to use this application.", nullptr},
        LoadCase{"audio_refuses", "pelndiaudiosrc", 2, nullptr, "Cannot run NDI."}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(NdiElements, RuntimeIsInitialisedPerElementAndDestroyedAtFinalise)
{
    // Later checks compare against this snapshot, so they do not depend on what the counters held
    // when the test began.
    const ndi::Counters before = ndi::counters();
    {
        auto video = makeElement("pelndivideosrc");
        auto audio = makeElement("pelndiaudiosrc");
        ASSERT_TRUE(video && audio);
        // Both elements initialise the runtime at creation, before any state change, and each does
        // so for itself: the count rises by 2.
        EXPECT_EQ(ndi::counters().initialized, before.initialized + 2);
        EXPECT_EQ(ndi::counters().destroyed, before.destroyed);
    }
    // Leaving the block dropped the last references, and each finalised element gave back its own
    // initialisation.
    EXPECT_EQ(ndi::counters().destroyed, before.destroyed + 2);

    // A refused initialise is not followed by destroy.
    ndi::setInitializeResult(false);
    ::testing::internal::CaptureStdout();
    { auto video = makeElement("pelndivideosrc"); }
    // An exact comparison: the message is printed once, without a line break, and nothing else
    // goes to standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot run NDI.");
    EXPECT_EQ(ndi::counters().destroyed, before.destroyed + 2);
}

TEST_F(NdiElements, StateRoutineGivesUpOnAStateItNeverReaches)
{
    // A sender that is never found makes the element refuse PAUSED.
    auto video = makeElement("pelndivideosrc");
    ASSERT_TRUE(video);
    // A timeout of 0 replaces the default of 3000 ms, so the search for the missing sender ends
    // without that wait.
    g_object_set(video.get(), "ndi-name", "NOBODY (here)", "connect-timeout", 0u, nullptr);
    EXPECT_FALSE(pelndi_set_element_state(video.get(), testCategory(), GST_STATE_PAUSED));
    // Going back to NULL must work after the refusal, and GStreamer requires an element to be in
    // NULL before its last reference goes.
    EXPECT_TRUE(pelndi_set_element_state(video.get(), testCategory(), GST_STATE_NULL));
}

} // namespace
