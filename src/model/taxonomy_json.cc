#include "model/taxonomy_json.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_reader.h"
#include "model/json_fields.h"

namespace morvix::model {
namespace {

// ---------------------------------------------------------------------------
// Writing

void WriteMap(JsonWriter& w, const NullableMap& map) {
  if (!map.present()) {
    w.Null();
    return;
  }
  w.BeginObject();
  for (const auto& [key, value] : map) w.Key(key).Value(value);
  w.EndObject();
}

template <typename T, typename WriteOne>
void WriteList(JsonWriter& w, const NullableList<T>& list, WriteOne&& one) {
  if (!list.present()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& item : list) one(item);
  w.EndArray();
}

void WriteTexts(JsonWriter& w, const NullableList<std::string>& list) {
  WriteList(w, list, [&](const std::string& s) { w.String(s); });
}

void WriteOptBool(JsonWriter& w, const std::optional<bool>& v) {
  if (v.has_value()) {
    w.Bool(*v);
  } else {
    w.Null();
  }
}

void WriteOptText(JsonWriter& w, const std::optional<std::string>& v) {
  if (v.has_value()) {
    w.String(*v);
  } else {
    w.Null();
  }
}

void WriteTaxon(JsonWriter& w, const Taxon& t) {
  w.BeginObject();
  w.Key("ID").String(t.ID);
  w.Key("Name").String(t.Name);
  w.Key("Label").String(t.Label);
  w.Key("ExternalName").String(t.ExternalName);
  w.Key("Description").String(t.Description);
  w.Key("OverviewMarkdown").String(t.OverviewMarkdown);
  w.Key("SemanticDefinition").String(t.SemanticDefinition);
  w.Key("ParentID").String(t.ParentID);
  w.Key("Path").String(t.Path);
  w.Key("Children");
  WriteTaxons(w, t.Children);
  w.Key("Order").Int(t.Order);
  w.Key("SelectWeight").Int(t.SelectWeight);
  w.Key("Color").String(t.Color);
  w.Key("GenerateName").Bool(t.GenerateName);
  w.Key("NotUserLabelled").Bool(t.NotUserLabelled);
  w.Key("UserEditable");
  WriteOptBool(w, t.UserEditable);
  w.Key("Group").Bool(t.Group);
  w.Key("Enabled").Bool(t.Enabled);
  w.Key("Nullable").Bool(t.Nullable);
  w.Key("NullValue").String(t.NullValue);
  w.Key("DenormalizeToChildren").Bool(t.DenormalizeToChildren);
  w.Key("MultiValue");
  WriteOptBool(w, t.MultiValue);
  w.Key("TaxonType").String(t.TaxonType);
  w.Key("ValuePath").String(t.ValuePath);
  w.Key("DataPath").String(t.DataPath);
  w.Key("Expression").String(t.Expression);
  w.Key("MetadataValue");
  WriteOptText(w, t.MetadataValue);
  w.Key("UsePostExpression").Bool(t.UsePostExpression);
  w.Key("PostExpression").String(t.PostExpression);
  w.Key("EnableFallbackExpression").Bool(t.EnableFallbackExpression);
  w.Key("FallbackExpression").String(t.FallbackExpression);
  w.Key("EnableSerializationExpression").Bool(t.EnableSerializationExpression);
  w.Key("SerializationExpression").String(t.SerializationExpression);
  w.Key("ValidationRules");
  WriteList(w, t.ValidationRules,
            [&](const TaxonValidation& v) { WriteTaxonValidation(w, v); });
  w.Key("ConditionalFormats");
  WriteList(w, t.ConditionalFormats, [&](const TaxonConditionalFormat& f) {
    w.BeginObject().Key("ID").String(f.ID).Key("Condition").String(f.Condition);
    w.Key("Format");
    WriteMap(w, f.Format);
    w.EndObject();
  });
  w.Key("Cardinality");
  WriteOptText(w, t.Cardinality);
  w.Key("Options");
  WriteList(w, t.Options, [&](const TaxonOption& o) {
    w.BeginObject().Key("ID").String(o.ID).Key("Label").String(o.Label);
    w.Key("Value").String(o.Value).EndObject();
  });
  w.Key("SelectionOptions");
  WriteList(w, t.SelectionOptions, [&](const SelectionOption& o) {
    w.BeginObject().Key("ID").String(o.ID).Key("Label").String(o.Label);
    w.Key("Value").String(o.Value).Key("Description").String(o.Description);
    w.Key("Order").Int(o.Order).EndObject();
  });
  w.Key("NodeTypes");
  WriteTexts(w, t.NodeTypes);
  w.Key("Synonyms");
  WriteTexts(w, t.Synonyms);
  w.Key("LexicalRelations");
  WriteList(w, t.LexicalRelations, [&](const LexicalRelation& r) {
    w.BeginObject().Key("ID").String(r.ID);
    w.Key("RelationType").String(r.RelationType);
    w.Key("Target").String(r.Target).EndObject();
  });
  w.Key("AdditionContexts");
  WriteList(w, t.AdditionContexts, [&](const TaxonAdditionContext& c) {
    w.BeginObject().Key("ID").String(c.ID).Key("Context").String(c.Context);
    w.Key("Description").String(c.Description).EndObject();
  });
  w.Key("GuideProperties");
  if (t.GuideProperties.has_value()) {
    const TaxonGuideProperties& g = *t.GuideProperties;
    w.BeginObject().Key("GuidanceKey").Bool(g.GuidanceKey);
    w.Key("HelpText").String(g.HelpText).Key("Examples");
    WriteTexts(w, g.Examples);
    w.Key("Instructions").String(g.Instructions).EndObject();
  } else {
    w.Null();
  }
  w.Key("TypeFeatures");
  WriteMap(w, t.TypeFeatures);
  w.Key("Properties");
  WriteMap(w, t.Properties);
  w.Key("Metadata");
  WriteMap(w, t.Metadata);
  w.EndObject();
}

// ---------------------------------------------------------------------------
// Reading

using Json = nlohmann::json;

Status ReadTaxon(const Json& v, Taxon& t);

Status ReadValidationInto(const Json& v, TaxonValidation& out) {
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "TaxonValidation"));
  MORVIX_TRY(r.Text("id", out.ID));
  MORVIX_TRY(r.Text("name", out.Name));
  MORVIX_TRY(r.Text("exceptionId", out.ExceptionID));
  MORVIX_TRY(r.Text("description", out.Description));
  MORVIX_TRY(r.Text("ruleFormula", out.RuleFormula));
  MORVIX_TRY(r.Text("messageFormula", out.MessageFormula));
  MORVIX_TRY(r.Text("detailFormula", out.DetailFormula));
  MORVIX_TRY(r.Text("conditionalFormula", out.ConditionalFormula));
  MORVIX_TRY(r.Text("supportArticleId", out.SupportArticleID));
  MORVIX_TRY(r.Bool("disabled", out.Disabled));
  MORVIX_TRY(r.Bool("conditional", out.Conditional));
  MORVIX_TRY(r.Bool("overridable", out.Overridable));
  return {};
}

Status ReadGuide(const Json& v, TaxonGuideProperties& g) {
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "TaxonGuideProperties"));
  MORVIX_TRY(r.Bool("GuidanceKey", g.GuidanceKey));
  MORVIX_TRY(r.Text("HelpText", g.HelpText));
  MORVIX_TRY(r.TextList("Examples", g.Examples));
  MORVIX_TRY(r.Text("Instructions", g.Instructions));
  return {};
}

Status ReadTaxonParts(const JsonFieldReader& r, Taxon& t) {
  MORVIX_TRY(r.List("ValidationRules", t.ValidationRules, ReadValidationInto));
  MORVIX_TRY(r.List("ConditionalFormats", t.ConditionalFormats,
                    [](const Json& v, TaxonConditionalFormat& f) -> Status {
                      auto p = MORVIX_TRY(
                          JsonFieldReader::Of(v, "TaxonConditionalFormat"));
                      MORVIX_TRY(p.Text("ID", f.ID));
                      MORVIX_TRY(p.Text("Condition", f.Condition));
                      return p.Map("Format", f.Format);
                    }));
  MORVIX_TRY(r.Text("Cardinality", t.Cardinality));
  MORVIX_TRY(
      r.List("Options", t.Options, [](const Json& v, TaxonOption& o) -> Status {
        auto p = MORVIX_TRY(JsonFieldReader::Of(v, "TaxonOption"));
        MORVIX_TRY(p.Text("ID", o.ID));
        MORVIX_TRY(p.Text("Label", o.Label));
        return p.Text("Value", o.Value);
      }));
  MORVIX_TRY(r.List("SelectionOptions", t.SelectionOptions,
                    [](const Json& v, SelectionOption& o) -> Status {
                      auto p =
                          MORVIX_TRY(JsonFieldReader::Of(v, "SelectionOption"));
                      MORVIX_TRY(p.Text("ID", o.ID));
                      MORVIX_TRY(p.Text("Label", o.Label));
                      MORVIX_TRY(p.Text("Value", o.Value));
                      MORVIX_TRY(p.Text("Description", o.Description));
                      return p.Int("Order", o.Order);
                    }));
  MORVIX_TRY(r.TextList("NodeTypes", t.NodeTypes));
  MORVIX_TRY(r.TextList("Synonyms", t.Synonyms));
  MORVIX_TRY(r.List("LexicalRelations", t.LexicalRelations,
                    [](const Json& v, LexicalRelation& x) -> Status {
                      auto p =
                          MORVIX_TRY(JsonFieldReader::Of(v, "LexicalRelation"));
                      MORVIX_TRY(p.Text("ID", x.ID));
                      MORVIX_TRY(p.Text("RelationType", x.RelationType));
                      return p.Text("Target", x.Target);
                    }));
  MORVIX_TRY(r.List("AdditionContexts", t.AdditionContexts,
                    [](const Json& v, TaxonAdditionContext& c) -> Status {
                      auto p = MORVIX_TRY(
                          JsonFieldReader::Of(v, "TaxonAdditionContext"));
                      MORVIX_TRY(p.Text("ID", c.ID));
                      MORVIX_TRY(p.Text("Context", c.Context));
                      return p.Text("Description", c.Description);
                    }));
  if (const Json* g = r.Find("GuideProperties")) {
    if (!g->is_object()) {
      return Fail(r.WrongType("GuideProperties", *g, "object"));
    }
    t.GuideProperties.emplace();
    MORVIX_TRY(ReadGuide(*g, *t.GuideProperties));
  }
  MORVIX_TRY(r.Map("TypeFeatures", t.TypeFeatures));
  MORVIX_TRY(r.Map("Properties", t.Properties));
  return r.Map("Metadata", t.Metadata);
}

Status ReadTaxon(const Json& v, Taxon& t) {
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "Taxon"));
  MORVIX_TRY(r.Text("ID", t.ID));
  MORVIX_TRY(r.Text("Name", t.Name));
  MORVIX_TRY(r.Text("Label", t.Label));
  MORVIX_TRY(r.Text("ExternalName", t.ExternalName));
  MORVIX_TRY(r.Text("Description", t.Description));
  MORVIX_TRY(r.Text("OverviewMarkdown", t.OverviewMarkdown));
  MORVIX_TRY(r.Text("SemanticDefinition", t.SemanticDefinition));
  MORVIX_TRY(r.Text("ParentID", t.ParentID));
  MORVIX_TRY(r.Text("Path", t.Path));
  MORVIX_TRY(r.List("Children", t.Children, ReadTaxon));
  MORVIX_TRY(r.Int("Order", t.Order));
  MORVIX_TRY(r.Int("SelectWeight", t.SelectWeight));
  MORVIX_TRY(r.Text("Color", t.Color));
  MORVIX_TRY(r.Bool("GenerateName", t.GenerateName));
  MORVIX_TRY(r.Bool("NotUserLabelled", t.NotUserLabelled));
  MORVIX_TRY(r.Bool("UserEditable", t.UserEditable));
  MORVIX_TRY(r.Bool("Group", t.Group));
  MORVIX_TRY(r.Bool("Enabled", t.Enabled));
  MORVIX_TRY(r.Bool("Nullable", t.Nullable));
  MORVIX_TRY(r.Text("NullValue", t.NullValue));
  MORVIX_TRY(r.Bool("DenormalizeToChildren", t.DenormalizeToChildren));
  MORVIX_TRY(r.Bool("MultiValue", t.MultiValue));
  MORVIX_TRY(r.Text("TaxonType", t.TaxonType));
  MORVIX_TRY(r.Text("ValuePath", t.ValuePath));
  MORVIX_TRY(r.Text("DataPath", t.DataPath));
  MORVIX_TRY(r.Text("Expression", t.Expression));
  MORVIX_TRY(r.Text("MetadataValue", t.MetadataValue));
  MORVIX_TRY(r.Bool("UsePostExpression", t.UsePostExpression));
  MORVIX_TRY(r.Text("PostExpression", t.PostExpression));
  MORVIX_TRY(r.Bool("EnableFallbackExpression", t.EnableFallbackExpression));
  MORVIX_TRY(r.Text("FallbackExpression", t.FallbackExpression));
  MORVIX_TRY(
      r.Bool("EnableSerializationExpression", t.EnableSerializationExpression));
  MORVIX_TRY(r.Text("SerializationExpression", t.SerializationExpression));
  return ReadTaxonParts(r, t);
}

}  // namespace

void WriteTaxonValidation(JsonWriter& w, const TaxonValidation& v) {
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) w.Key(key).String(value);
  };
  auto flag = [&](const char* key, const std::optional<bool>& value) {
    if (value.has_value()) w.Key(key).Bool(*value);
  };
  w.BeginObject();
  text("id", v.ID);
  text("name", v.Name);
  text("exceptionId", v.ExceptionID);
  text("description", v.Description);
  text("ruleFormula", v.RuleFormula);
  text("messageFormula", v.MessageFormula);
  text("detailFormula", v.DetailFormula);
  text("conditionalFormula", v.ConditionalFormula);
  text("supportArticleId", v.SupportArticleID);
  flag("disabled", v.Disabled);
  flag("conditional", v.Conditional);
  flag("overridable", v.Overridable);
  w.EndObject();
}

void WriteTaxons(JsonWriter& w, const NullableList<Taxon>& taxons) {
  WriteList(w, taxons, [&](const Taxon& t) { WriteTaxon(w, t); });
}

void WriteTaxonomy(JsonWriter& w, const Taxonomy& t) {
  w.BeginObject();
  w.Key("ID").Uint(t.ID);
  w.Key("Ref").String(t.Ref);
  w.Key("Name").String(t.Name);
  w.Key("Version").String(t.Version);
  w.Key("Type").String(t.Type);
  w.Key("Enabled").Bool(t.Enabled);
  w.Key("CreatedOn").Timestamp(t.CreatedOn);
  w.Key("UpdatedOn").Timestamp(t.UpdatedOn);
  w.Key("Description").String(t.Description);
  w.Key("Taxons");
  WriteTaxons(w, t.Taxons);
  w.Key("Metadata");
  WriteMap(w, t.Metadata);
  w.EndObject();
}

Result<std::string> TaxonomyToJson(const Taxonomy& taxonomy) {
  JsonWriter w;
  WriteTaxonomy(w, taxonomy);
  return std::move(w).Finish();
}

Result<std::string> TaxonsToJson(const NullableList<Taxon>& taxons) {
  JsonWriter w;
  WriteTaxons(w, taxons);
  return std::move(w).Finish();
}

Result<TaxonValidation> TaxonValidationFromJson(const nlohmann::json& value) {
  TaxonValidation out;
  MORVIX_TRY(ReadValidationInto(value, out));
  return out;
}

Result<Taxonomy> TaxonomyFromJson(const nlohmann::json& value) {
  Taxonomy t;
  auto r = MORVIX_TRY(JsonFieldReader::Of(value, "Taxonomy"));
  MORVIX_TRY(r.Uint("ID", t.ID));
  MORVIX_TRY(r.Text("Ref", t.Ref));
  MORVIX_TRY(r.Text("Name", t.Name));
  MORVIX_TRY(r.Text("Version", t.Version));
  MORVIX_TRY(r.Text("Type", t.Type));
  MORVIX_TRY(r.Bool("Enabled", t.Enabled));
  MORVIX_TRY(r.Time("CreatedOn", t.CreatedOn));
  MORVIX_TRY(r.Time("UpdatedOn", t.UpdatedOn));
  MORVIX_TRY(r.Text("Description", t.Description));
  MORVIX_TRY(r.List("Taxons", t.Taxons, ReadTaxon));
  MORVIX_TRY(r.Map("Metadata", t.Metadata));
  return t;
}

Result<Taxonomy> ParseTaxonomy(std::string_view text) {
  nlohmann::json value = MORVIX_TRY(ParseJson(text));
  return TaxonomyFromJson(value);
}

Result<std::vector<Taxonomy>> ParseTaxonomies(std::string_view text) {
  return ParseJsonList(text, "taxonomies", TaxonomyFromJson);
}

}  // namespace morvix::model
