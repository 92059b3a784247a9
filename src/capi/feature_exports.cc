// Features of content nodes (with the node's tags as "tag:<name>" and its
// box as "spatial:bbox"), and the stored features and feature types of a
// document.
#include <optional>
#include <string>

#include "capi/export.h"
#include "capi/feature_json.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "model/document.h"
#include "morvix/morvix.h"

using morvix::Fail;
using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::NodePtr;
using morvix::capi::NothingUnlessGone;
using morvix::capi::Run;
using morvix::capi::RunOnNode;

// Reads and changes the features of single nodes, and lists what a document stores as features and
// feature types. Node exports hand their work to RunOnNode, which passes the resolved node to the
// body; the two document exports use Run and resolve the document themselves. Type and name go
// through HostText, so NULL reads as "", while a feature's value arrives as a raw JSON pointer
// that the conversion helpers interpret. JSON answers are new host strings, and the changes that
// have no JSON to return answer 1.
char* AddNodeFeature(uint64_t node, const char* featureType, const char* name,
                     const char* valueJson, int single, int asGiven) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        auto json = MORVIX_TRY(morvix::capi::AddNodeFeatureFromJson(
            *n, HostText(featureType), HostText(name), valueJson, single != 0,
            asGiven != 0));
        return NewHostString(json);
      });
}

int SetNodeFeature(uint64_t node, const char* featureType, const char* name,
                   const char* valueJson) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    // valueJson is passed on without HostText, so a NULL value reaches the helper as NULL and not
    // as an empty text.
    MORVIX_TRY(morvix::capi::SetNodeFeatureFromJson(*n, HostText(featureType),
                                                    HostText(name), valueJson));
    return 1;
  });
}

char* GetNodeFeature(uint64_t node, const char* featureType, const char* name) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        auto json = MORVIX_TRY(morvix::capi::NodeFeatureJson(
            *n, HostText(featureType), HostText(name)));
        // A missing feature is a normal answer: the body returns NULL as a success and makes no
        // error. Dereferencing json without this check would be undefined.
        if (!json.has_value()) return nullptr;
        return NewHostString(*json);
      });
}

char* GetNodeFeatureValue(uint64_t node, const char* featureType,
                          const char* name) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        auto json = MORVIX_TRY(morvix::capi::NodeFeatureValueJson(
            *n, HostText(featureType), HostText(name)));
        // Same rule as in GetNodeFeature: no feature means NULL without an error. A feature that
        // is found comes back as a JSON text, so the host has to parse it.
        if (!json.has_value()) return nullptr;
        return NewHostString(*json);
      });
}

int HasNodeFeature(uint64_t node, const char* featureType, const char* name) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    // Errors that NothingUnlessGone lets through leave here as failures. Those answer 0, the same
    // number as an absent feature, so 0 alone does not prove that the feature is missing.
    const auto feature = MORVIX_TRY(NothingUnlessGone(
        n->GetFeature(HostText(featureType), HostText(name))));
    return feature.has_value() ? 1 : 0;
  });
}

char* GetAllNodeFeatures(uint64_t node) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        // Uses the same FeatureDictsJson as the listing by type below, so a change to that form
        // reaches both exports.
        auto features = MORVIX_TRY(n->GetFeatures());
        return NewHostString(
            MORVIX_TRY(morvix::capi::FeatureDictsJson(features)));
      });
}

char* GetNodeFeaturesOfType(uint64_t node, const char* featureType) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        // A NULL type is not a wildcard here: it is passed on as the type "". The full list comes
        // from GetAllNodeFeatures.
        auto features = MORVIX_TRY(n->GetFeaturesOfType(HostText(featureType)));
        return NewHostString(
            MORVIX_TRY(morvix::capi::FeatureDictsJson(features)));
      });
}

int RemoveNodeFeature(uint64_t node, const char* featureType,
                      const char* name) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY(n->RemoveFeature(HostText(featureType), HostText(name)));
    // The 1 says only that RemoveFeature returned no error; it carries no count of what was
    // removed.
    return 1;
  });
}

int RemoveAllNodeFeatures(uint64_t node) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY(n->RemoveAllFeatures());
    return 1;
  });
}

char* GetAllFeatures(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Stored features have their own JSON form, StoredFeaturesJson, separate from the one the node
    // listings use.
    auto features =
        MORVIX_TRY_WRAP(doc->GetAllFeatures(), "failed to get all features");
    return NewHostString(
        MORVIX_TRY(morvix::capi::StoredFeaturesJson(features)));
  });
}

char* GetFeatureTypesWithCounts(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Only a failed query gets this context text; an error from building the JSON below is
    // recorded as it is.
    auto types = MORVIX_TRY_WRAP(doc->GetFeatureTypesWithCounts(),
                                 "failed to get feature types");
    return NewHostString(
        MORVIX_TRY(morvix::capi::FeatureTypeCountsJson(types)));
  });
}
