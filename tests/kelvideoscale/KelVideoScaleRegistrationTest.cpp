// The plug-in, the factory, the properties and the pad templates, as
// GStreamer sees them after the process's static registration.
#include "ScalerTestSupport.h"
#include "gstkelvideoscale.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zolv::kel::cGstPtr;

// Returns an element that the caller solely owns, or a null pointer when the factory is unknown,
// which is why the callers assert on it first.
cGstPtr<GstElement> makeScaler()
{
    cGstPtr<GstElement> element(gst_element_factory_make("kelvideoscale", nullptr));
    // A new element comes with a floating reference. Sinking it clears the flag without raising
    // the count, so the pointer ends up holding exactly one real reference.
    if (element)
        gst_object_ref_sink(element.get());
    return element;
}

TEST(KelVideoScalePlugin, DescriptorFields)
{
    const GstPluginDesc* desc = gst_plugin_kelvideoscale_get_desc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->major_version, GST_VERSION_MAJOR);
    EXPECT_EQ(desc->minor_version, GST_VERSION_MINOR);
    EXPECT_STREQ(desc->name, "kelvideoscale");
    EXPECT_STREQ(desc->description, "Resizes video and keep aspect ratio");
    EXPECT_STREQ(desc->version, "1.25.0.1");
    EXPECT_STREQ(desc->license, "LGPL");
    EXPECT_STREQ(desc->source, "gstreamer");
    EXPECT_STREQ(desc->package, "GStreamer git");
    EXPECT_STREQ(desc->origin, "Unknown package origin");
    EXPECT_EQ(desc->release_datetime, nullptr);

    // The lookup by name succeeds only if the static registration has run and GStreamer took the
    // descriptor, so it tests more than the struct fields above. It returns a new reference, which
    // the smart pointer drops.
    cGstPtr<GstPlugin> plugin(gst_registry_find_plugin(gst_registry_get(), "kelvideoscale"));
    ASSERT_TRUE(plugin) << "the registry accepted the descriptor";
    EXPECT_STREQ(gst_plugin_get_version(plugin.get()), "1.25.0.1");
    EXPECT_STREQ(gst_plugin_get_origin(plugin.get()), "Unknown package origin");
}

// With rank NONE, autoplugging elements such as decodebin pass the element over, so a pipeline has
// to name it.
TEST(KelVideoScalePlugin, FactoryHasRankNoneAndBinMetadata)
{
    cGstPtr<GstElementFactory> factory(gst_element_factory_find("kelvideoscale"));
    ASSERT_TRUE(factory);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory.get())), GST_RANK_NONE);
    EXPECT_EQ(gst_element_factory_get_element_type(factory.get()), GST_TYPE_KELVIDEOSCALE);
    EXPECT_STREQ(g_type_name(GST_TYPE_KELVIDEOSCALE), "GstKelVideoScale");
    EXPECT_TRUE(g_type_is_a(GST_TYPE_KELVIDEOSCALE, GST_TYPE_BIN));

    // Peeking takes no reference, so there is nothing to unref afterwards; it would give null for
    // a class that was never created.
    auto* binClass = GST_ELEMENT_CLASS(g_type_class_peek(GST_TYPE_BIN));
    // Compares with the strings of GstBin's class instead of literals: the element is expected to
    // show the metadata it inherits, whatever wording the installed GStreamer uses.
    for (const char* key : {GST_ELEMENT_METADATA_LONGNAME, GST_ELEMENT_METADATA_KLASS,
                            GST_ELEMENT_METADATA_DESCRIPTION, GST_ELEMENT_METADATA_AUTHOR})
        EXPECT_STREQ(gst_element_factory_get_metadata(factory.get(), key),
                     gst_element_class_get_metadata(binClass, key))
            << key;
}

// Registers once more without a plug-in, under a name already in the registry. The fresh lookup
// afterwards must still lead to the same type and rank.
TEST(KelVideoScalePlugin, ElementRegisterEntryPointRegistersSameFactory)
{
    EXPECT_TRUE(gst_element_register_kelvideoscale(nullptr));
    cGstPtr<GstElementFactory> factory(gst_element_factory_find("kelvideoscale"));
    ASSERT_TRUE(factory);
    EXPECT_EQ(gst_element_factory_get_element_type(factory.get()), GST_TYPE_KELVIDEOSCALE);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory.get())), GST_RANK_NONE);
}

TEST(KelVideoScalePlugin, PadTemplatesCarryTheBuildsVideoFormats)
{
    // Two structures in a fixed order: plain system memory first, then the same formats with any
    // caps features. The strict comparison below goes structure by structure, so swapping them
    // would fail.
    cGstPtr<GstCaps> expected(gst_caps_from_string(
        GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL) ";" GST_VIDEO_CAPS_MAKE_WITH_FEATURES(
            "ANY", GST_VIDEO_FORMATS_ALL)));
    auto* klass = GST_ELEMENT_CLASS(g_type_class_ref(GST_TYPE_KELVIDEOSCALE));
    EXPECT_EQ(g_list_length(gst_element_class_get_pad_template_list(klass)), 2u);
    for (const auto& [name, direction] :
         {std::pair{"sink", GST_PAD_SINK}, std::pair{"src", GST_PAD_SRC}}) {
        GstPadTemplate* templ = gst_element_class_get_pad_template(klass, name);
        ASSERT_NE(templ, nullptr) << name;
        EXPECT_EQ(GST_PAD_TEMPLATE_DIRECTION(templ), direction);
        EXPECT_EQ(GST_PAD_TEMPLATE_PRESENCE(templ), GST_PAD_ALWAYS);
        // This getter returns a new reference, unlike the template lookup above, whose result
        // stays with the class.
        cGstPtr<GstCaps> caps(gst_pad_template_get_caps(templ));
        EXPECT_TRUE(gst_caps_is_strictly_equal(caps.get(), expected.get())) << name;
        ASSERT_EQ(gst_caps_get_size(caps.get()), 2u);
        EXPECT_TRUE(gst_caps_features_is_any(gst_caps_get_features(caps.get(), 1)));
    }
    g_type_class_unref(klass);

    auto element = makeScaler();
    ASSERT_TRUE(element);
    // The pads of a bin must be ghost pads that stand for pads of its children; a plain pad here
    // would mean that data never reaches the inner elements.
    for (const char* name : {"sink", "src"}) {
        cGstPtr<GstPad> pad(gst_element_get_static_pad(element.get(), name));
        EXPECT_TRUE(pad && GST_IS_GHOST_PAD(pad.get())) << name;
    }
}

TEST(KelVideoScalePlugin, MethodEnumeration)
{
    struct Value {
        int value;
        const char* name;
        const char* nick;
    };
    // The numbers matter as much as the nicks, since the chosen value is handed to the inner
    // videoscale as a number: method=lanczos must arrive there as 3.
    const std::vector<Value> values{
        {0, "Nearest Neighbour", "nearest-neighbour"},
        {1, "Bilinear (2-tap)", "bilinear"},
        {2, "4-tap Sinc", "4-tap"},
        {3, "Lanczos", "lanczos"},
        {4, "Bilinear (multi-tap)", "bilinear2"},
        {5, "Sinc (multi-tap)", "sinc"},
        {6, "Hermite (multi-tap)", "hermite"},
        {7, "Spline (multi-tap)", "spline"},
        {8, "Catmull-Rom (multi-tap)", "catrom"},
        {9, "Mitchell (multi-tap)", "mitchell"},
    };
    EXPECT_STREQ(g_type_name(GST_TYPE_KELVIDEOSCALE_METHOD), "GstKelVideoScaleMethod");
    auto* enumClass = G_ENUM_CLASS(g_type_class_ref(GST_TYPE_KELVIDEOSCALE_METHOD));
    // Together with the lookups below, the count proves that there are no values beyond the ten
    // listed.
    EXPECT_EQ(enumClass->n_values, values.size());
    for (const Value& v : values) {
        const GEnumValue* found = g_enum_get_value(enumClass, v.value);
        ASSERT_NE(found, nullptr) << v.value;
        EXPECT_STREQ(found->value_name, v.name);
        EXPECT_STREQ(found->value_nick, v.nick);
    }
    g_type_class_unref(enumClass);
}

TEST(KelVideoScaleProperties, IdsNamesRangesAndDefaults)
{
    auto element = makeScaler();
    ASSERT_TRUE(element);
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element.get()), &count);
    // The class also lists what it inherits from GstBin and its parents, so only the specs whose
    // owner is this type are kept.
    std::vector<GParamSpec*> own;
    for (guint i = 0; i < count; ++i)
        if (specs[i]->owner_type == GST_TYPE_KELVIDEOSCALE)
            own.push_back(specs[i]);
    // Only the array belongs to the caller; the specs stay with the class, so the pointers in own
    // remain valid.
    g_free(specs);
    ASSERT_EQ(own.size(), 4u);
    // The order of the list is not relied on. Sorted by id, own[0] and own[1] are the size limits,
    // own[2] the method and own[3] the thread count, and the casts further down depend on that.
    std::sort(own.begin(), own.end(),
              [](GParamSpec* a, GParamSpec* b) { return a->param_id < b->param_id; });

    struct Expected {
        const char* name;
        const char* nick;
        const char* blurb;
        GType type;
        bool construct;
    };
    const Expected expected[] = {
        {"max-width", "Max-Width", "The maximum width of the output frame", G_TYPE_PARAM_INT, false},
        {"max-height", "Max-Height", "The maximum height of the output frame", G_TYPE_PARAM_INT, false},
        {"method", "method", "method", G_TYPE_PARAM_ENUM, false},
        {"n-threads", "Threads", "Maximum number of threads to use", G_TYPE_PARAM_UINT, true},
    };
    for (guint i = 0; i < 4; ++i) {
        GParamSpec* spec = own[i];
        SCOPED_TRACE(expected[i].name);
        // Ids start at 1 because GObject reserves 0.
        EXPECT_EQ(spec->param_id, i + 1);
        EXPECT_STREQ(g_param_spec_get_name(spec), expected[i].name);
        EXPECT_STREQ(g_param_spec_get_nick(spec), expected[i].nick);
        EXPECT_STREQ(g_param_spec_get_blurb(spec), expected[i].blurb);
        EXPECT_EQ(G_PARAM_SPEC_TYPE(spec), expected[i].type);
        EXPECT_TRUE(spec->flags & G_PARAM_WRITABLE);
        EXPECT_FALSE(spec->flags & G_PARAM_READABLE);
        // Only n-threads is a construct property, so GObject sets it while the element is built,
        // with 1 if the caller gives nothing. The others are not set until somebody does so.
        EXPECT_EQ((spec->flags & G_PARAM_CONSTRUCT) != 0, expected[i].construct);
        EXPECT_TRUE(spec->flags & G_PARAM_STATIC_NAME);
    }
    for (int i : {0, 1}) {
        auto* spec = G_PARAM_SPEC_INT(own[i]);
        EXPECT_EQ(spec->minimum, 0);
        EXPECT_EQ(spec->maximum, 99999);
        EXPECT_EQ(spec->default_value, 0);
    }
    auto* method = G_PARAM_SPEC_ENUM(own[2]);
    EXPECT_EQ(G_ENUM_CLASS_TYPE(method->enum_class), GST_TYPE_KELVIDEOSCALE_METHOD);
    EXPECT_EQ(method->default_value, 1);
    auto* threads = G_PARAM_SPEC_UINT(own[3]);
    EXPECT_EQ(threads->minimum, 0u);
    EXPECT_EQ(threads->maximum, UINT_MAX);
    EXPECT_EQ(threads->default_value, 1u);
}

// Out-of-range values are refused by GObject before they reach the element.
TEST(KelVideoScaleProperties, RangeIsEnforced)
{
    auto element = makeScaler();
    ASSERT_TRUE(element);
    // Capturing starts after the element exists, so the count covers just the two calls below.
    // They lie one step outside the range 0 to 99999, at either end.
    kel::test::LogCapture warnings("GLib-GObject");
    g_object_set(element.get(), "max-width", 100000, nullptr);
    g_object_set(element.get(), "max-height", -1, nullptr);
    ASSERT_EQ(warnings.messages().size(), 2u);
}

TEST(KelVideoScaleProperties, ReadingIsRefusedAsNotReadable)
{
    auto element = makeScaler();
    ASSERT_TRUE(element);
    for (const char* name : {"max-width", "max-height", "method", "n-threads"}) {
        // A fresh capture for each property keeps the expected count at one, and a failure points
        // to the right name.
        kel::test::LogCapture warnings("GLib-GObject");
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(
                                 G_OBJECT_GET_CLASS(element.get()), name)));
        g_object_get_property(G_OBJECT(element.get()), name, &value);
        g_value_unset(&value);
        // Has to stop the test on failure, since the next line reads the first message.
        ASSERT_EQ(warnings.messages().size(), 1u) << name;
        EXPECT_NE(warnings.messages()[0].find("not readable"), std::string::npos)
            << warnings.messages()[0];
    }
}

// Calls the class's setter directly, because g_object_set would never pass on an id that no
// property has. The value 640 differs from the 1280 in force, so a setter that stored it anyway
// would show in the picture size.
TEST(KelVideoScaleProperties, UnknownIdWarnsAndChangesNothing)
{
    auto harness = kel::test::makeScalerHarness("max-width=1280");
    ASSERT_TRUE(harness);
    GObject* object = G_OBJECT(harness->element);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), "max-width");
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_INT);
    g_value_set_int(&value, 640);
    {
        // A null domain catches messages logged without a domain of their own. The inner scope
        // removes the handler before the stream below runs, so only the setter's warning is
        // counted.
        kel::test::LogCapture warnings(nullptr);
        G_OBJECT_GET_CLASS(object)->set_property(object, 99, &value, spec);
        EXPECT_EQ(warnings.messages().size(), 1u);
    }
    g_value_unset(&value);
    // 1920x1080 within a width of 1280 gives 1280x720. Had the 640 been stored, the width would be
    // 640.
    EXPECT_EQ(kel::test::scaleOnePicture(harness.get(),
                                         "video/x-raw,format=I420,width=1920,height=1080,"
                                         "framerate=30/1")
                  .width,
              1280);
}

} // namespace
