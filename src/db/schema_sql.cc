// The CREATE script of the current document layout. Every name, type,
// default, key and constraint here is part of the file format.
#include <string_view>

#include "db/schema.h"

namespace morvix::db {

// SplitSqlStatements and ObjectOf read this text, so keep each statement's opening words exact,
// its ";" last on a line, comments on lines of their own, and tables ahead of their indexes. A new
// table or index enters the plan by itself, and databases lacking it then count as incomplete. A
// changed column in an existing table goes unnoticed, because completeness goes by name and IF NOT
// EXISTS leaves the old table alone. Audit tables reference only mrvx_audit_revisions, so deleting
// a data object, attribute, tag or exception does not cascade to its history. SQLite applies these
// foreign keys only on connections that enable them.
const std::string_view kSchemaSql = R"sql(
-- Content tree

CREATE TABLE IF NOT EXISTS mrvx_content_node_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS mrvx_content_nodes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_id INTEGER,
    content_node_type_id INTEGER NOT NULL,
    idx INTEGER,
    confidence_score REAL,
    virtual INTEGER DEFAULT 0,
    FOREIGN KEY (parent_id) REFERENCES mrvx_content_nodes(id) ON DELETE CASCADE,
    FOREIGN KEY (content_node_type_id) REFERENCES mrvx_content_node_types(id) ON DELETE RESTRICT
);

CREATE INDEX IF NOT EXISTS idx_content_nodes_node_type_id ON mrvx_content_nodes(content_node_type_id);
CREATE INDEX IF NOT EXISTS idx_content_nodes_parent_id_idx ON mrvx_content_nodes(parent_id, idx);

CREATE TABLE IF NOT EXISTS mrvx_rectangular_bounding_boxes (
    content_node_id INTEGER PRIMARY KEY,
    x1 REAL NOT NULL,
    y1 REAL NOT NULL,
    x2 REAL NOT NULL,
    y2 REAL NOT NULL,
    FOREIGN KEY (content_node_id) REFERENCES mrvx_content_nodes(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS mrvx_content_node_parts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_node_id INTEGER NOT NULL,
    pos INTEGER NOT NULL DEFAULT 0,
    content TEXT,
    content_idx INTEGER DEFAULT 0,
    FOREIGN KEY (content_node_id) REFERENCES mrvx_content_nodes(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_content_node_parts_content_node_id ON mrvx_content_node_parts(content_node_id);

-- Tags

CREATE TABLE IF NOT EXISTS mrvx_content_node_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    tag_value TEXT,
    start_pos INTEGER,
    end_pos INTEGER,
    uuid TEXT,
    data BLOB,
    confidence REAL,
    group_uuid TEXT,
    parent_group_uuid TEXT,
    cell_index INTEGER,
    idx INTEGER,
    note TEXT,
    status TEXT DEFAULT '',
    owner_uri TEXT DEFAULT '',
    is_dirty INTEGER DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_content_node_tag_name ON mrvx_content_node_tags(name);
CREATE INDEX IF NOT EXISTS idx_content_node_tag_uuid ON mrvx_content_node_tags(uuid);
CREATE INDEX IF NOT EXISTS idx_content_node_tag_tag_value ON mrvx_content_node_tags(tag_value);
CREATE INDEX IF NOT EXISTS idx_content_node_tag_group_uuid ON mrvx_content_node_tags(group_uuid);
CREATE INDEX IF NOT EXISTS idx_content_node_tag_idx ON mrvx_content_node_tags(idx);

CREATE TABLE IF NOT EXISTS mrvx_content_node_tag_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_node_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    FOREIGN KEY (content_node_id) REFERENCES mrvx_content_nodes(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES mrvx_content_node_tags(id) ON DELETE CASCADE,
    UNIQUE (content_node_id, tag_id)
);

CREATE INDEX IF NOT EXISTS idx_content_node_tag_links_tag_id ON mrvx_content_node_tag_links(tag_id);

-- Features

CREATE TABLE IF NOT EXISTS mrvx_content_node_feature_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS mrvx_content_node_features (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    feature_type_id INTEGER NOT NULL,
    data TEXT,
    FOREIGN KEY (feature_type_id) REFERENCES mrvx_content_node_feature_types(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_content_node_features_feature_type_id ON mrvx_content_node_features(feature_type_id);

CREATE TABLE IF NOT EXISTS mrvx_content_node_feature_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_node_id INTEGER NOT NULL,
    feature_id INTEGER NOT NULL,
    FOREIGN KEY (content_node_id) REFERENCES mrvx_content_nodes(id) ON DELETE CASCADE,
    FOREIGN KEY (feature_id) REFERENCES mrvx_content_node_features(id) ON DELETE CASCADE,
    UNIQUE (content_node_id, feature_id)
);

CREATE INDEX IF NOT EXISTS idx_content_node_feature_links_feature_id ON mrvx_content_node_feature_links(feature_id);

-- Document metadata

CREATE TABLE IF NOT EXISTS mrvx_metadata (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    metadata TEXT
);

-- Extraction

CREATE TABLE IF NOT EXISTS mrvx_taxonomies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ref TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    version TEXT,
    taxonomy_type TEXT,
    enabled INTEGER DEFAULT 1,
    created_on DATETIME,
    updated_on DATETIME,
    taxonomy_data TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS mrvx_data_objects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT UNIQUE,
    change_sequence INTEGER,
    created_on DATETIME,
    updated_on DATETIME,
    store_id INTEGER,
    store_ref TEXT,
    document_family_id INTEGER,
    document_family_ref TEXT,
    taxonomy_ref TEXT,
    path TEXT,
    parent_id INTEGER,
    source_ordering TEXT,
    FOREIGN KEY (parent_id) REFERENCES mrvx_data_objects(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_data_objects_parent_id ON mrvx_data_objects(parent_id);
CREATE INDEX IF NOT EXISTS idx_data_objects_path ON mrvx_data_objects(path);
CREATE INDEX IF NOT EXISTS idx_data_objects_taxonomy_ref ON mrvx_data_objects(taxonomy_ref);

CREATE TABLE IF NOT EXISTS mrvx_data_attributes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT UNIQUE,
    change_sequence INTEGER,
    created_on DATETIME,
    updated_on DATETIME,
    data_object_id INTEGER NOT NULL,
    value TEXT,
    truncated INTEGER DEFAULT 0,
    tag TEXT,
    tag_uuid TEXT,
    owner_uri TEXT,
    path TEXT,
    date_value DATETIME,
    decimal_value REAL,
    boolean_value INTEGER,
    string_value TEXT,
    type_at_creation TEXT,
    confidence REAL,
    data_features TEXT,
    FOREIGN KEY (data_object_id) REFERENCES mrvx_data_objects(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_data_attributes_data_object_id ON mrvx_data_attributes(data_object_id);
CREATE INDEX IF NOT EXISTS idx_data_attributes_tag_uuid ON mrvx_data_attributes(tag_uuid);
CREATE INDEX IF NOT EXISTS idx_data_attributes_tag ON mrvx_data_attributes(tag);
CREATE INDEX IF NOT EXISTS idx_data_attributes_path ON mrvx_data_attributes(path);
CREATE INDEX IF NOT EXISTS idx_data_attributes_data_object_id_path ON mrvx_data_attributes(data_object_id, path);
CREATE INDEX IF NOT EXISTS idx_data_attributes_data_object_id_tag ON mrvx_data_attributes(data_object_id, tag);

CREATE TABLE IF NOT EXISTS mrvx_data_exceptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT,
    data_object_id INTEGER,
    data_attribute_id INTEGER,
    exception_type TEXT,
    exception_type_id TEXT,
    message TEXT,
    path TEXT,
    severity TEXT,
    open INTEGER DEFAULT 1,
    tag TEXT,
    group_uuid TEXT,
    exception_details TEXT,
    closing_comment TEXT,
    created_on DATETIME,
    updated_on DATETIME,
    FOREIGN KEY (data_object_id) REFERENCES mrvx_data_objects(id) ON DELETE CASCADE,
    FOREIGN KEY (data_attribute_id) REFERENCES mrvx_data_attributes(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_data_exceptions_data_object_id ON mrvx_data_exceptions(data_object_id);
CREATE INDEX IF NOT EXISTS idx_data_exceptions_data_attribute_id ON mrvx_data_exceptions(data_attribute_id);
CREATE INDEX IF NOT EXISTS idx_data_exceptions_open ON mrvx_data_exceptions(open);
CREATE INDEX IF NOT EXISTS idx_data_exceptions_uuid ON mrvx_data_exceptions(uuid);

-- Review records

CREATE TABLE IF NOT EXISTS mrvx_content_exceptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT,
    node_uuid TEXT,
    exception_type TEXT,
    exception_type_id TEXT,
    message TEXT,
    severity TEXT,
    open INTEGER DEFAULT 1,
    tag TEXT,
    group_uuid TEXT,
    tag_uuid TEXT,
    exception_details TEXT,
    path TEXT,
    closing_comment TEXT,
    created_on DATETIME
);

CREATE INDEX IF NOT EXISTS idx_content_exceptions_node_uuid ON mrvx_content_exceptions(node_uuid);
CREATE INDEX IF NOT EXISTS idx_content_exceptions_open ON mrvx_content_exceptions(open);
CREATE INDEX IF NOT EXISTS idx_content_exceptions_uuid ON mrvx_content_exceptions(uuid);
CREATE INDEX IF NOT EXISTS idx_content_exceptions_group_uuid ON mrvx_content_exceptions(group_uuid);

CREATE TABLE IF NOT EXISTS mrvx_external_data (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT,
    data TEXT
);

CREATE TABLE IF NOT EXISTS mrvx_processing_steps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    start_timestamp DATETIME,
    duration INTEGER,
    metadata TEXT,
    presentation_metadata TEXT
);

CREATE TABLE IF NOT EXISTS mrvx_processing_step_relationships (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent_step_id INTEGER NOT NULL,
    child_step_id INTEGER NOT NULL,
    relationship_type TEXT DEFAULT 'parent_child',
    FOREIGN KEY (parent_step_id) REFERENCES mrvx_processing_steps(id) ON DELETE CASCADE,
    FOREIGN KEY (child_step_id) REFERENCES mrvx_processing_steps(id) ON DELETE CASCADE,
    UNIQUE (parent_step_id, child_step_id)
);

CREATE INDEX IF NOT EXISTS idx_ps_relationships_parent ON mrvx_processing_step_relationships(parent_step_id);
CREATE INDEX IF NOT EXISTS idx_ps_relationships_child ON mrvx_processing_step_relationships(child_step_id);

CREATE TABLE IF NOT EXISTS mrvx_knowledge_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    sequence_order INTEGER DEFAULT 0,
    description TEXT,
    slug TEXT,
    title TEXT,
    knowledge_item_type_ref TEXT,
    properties TEXT,
    external_id TEXT,
    knowledge_item_type TEXT,
    knowledge_set_id TEXT,
    active INTEGER DEFAULT 1,
    search_text TEXT
);

CREATE INDEX IF NOT EXISTS idx_knowledge_items_slug ON mrvx_knowledge_items(slug);

CREATE TABLE IF NOT EXISTS mrvx_knowledge_features (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    feature_type_ref TEXT,
    properties TEXT,
    extended_properties TEXT,
    slug TEXT,
    active INTEGER DEFAULT 1
);

CREATE INDEX IF NOT EXISTS idx_knowledge_features_slug ON mrvx_knowledge_features(slug);

CREATE TABLE IF NOT EXISTS mrvx_processing_step_knowledge_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    processing_step_id INTEGER NOT NULL,
    knowledge_item_id INTEGER NOT NULL,
    FOREIGN KEY (processing_step_id) REFERENCES mrvx_processing_steps(id) ON DELETE CASCADE,
    FOREIGN KEY (knowledge_item_id) REFERENCES mrvx_knowledge_items(id) ON DELETE CASCADE,
    UNIQUE (processing_step_id, knowledge_item_id)
);

CREATE INDEX IF NOT EXISTS idx_pski_step_id ON mrvx_processing_step_knowledge_items(processing_step_id);
CREATE INDEX IF NOT EXISTS idx_pski_knowledge_item_id ON mrvx_processing_step_knowledge_items(knowledge_item_id);

CREATE TABLE IF NOT EXISTS mrvx_document_taxon_validations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    taxonomy_ref TEXT NOT NULL,
    taxon_path TEXT NOT NULL,
    validation_id TEXT,
    validation_name TEXT,
    description TEXT,
    disabled INTEGER DEFAULT 0,
    conditional INTEGER DEFAULT 0,
    conditional_formula TEXT,
    rule_formula TEXT,
    message_formula TEXT,
    detail_formula TEXT,
    exception_id TEXT,
    support_article_id TEXT,
    overridable INTEGER DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_doc_taxon_validations_taxonomy_ref ON mrvx_document_taxon_validations(taxonomy_ref);
CREATE INDEX IF NOT EXISTS idx_doc_taxon_validations_taxon_path ON mrvx_document_taxon_validations(taxon_path);

CREATE TABLE IF NOT EXISTS mrvx_validations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    validations TEXT
);

CREATE TABLE IF NOT EXISTS mrvx_document_knowledge_features (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    knowledge_feature_ref TEXT,
    properties TEXT
);

-- Audit history

CREATE TABLE IF NOT EXISTS mrvx_audit_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    revision_timestamp DATETIME NOT NULL,
    username TEXT,
    comment TEXT
);

CREATE INDEX IF NOT EXISTS idx_audit_revisions_timestamp ON mrvx_audit_revisions(revision_timestamp);

CREATE TABLE IF NOT EXISTS mrvx_data_object_audits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    data_object_id INTEGER NOT NULL,
    audit_revision_id INTEGER NOT NULL,
    revision_type INTEGER NOT NULL,
    uuid TEXT,
    change_sequence INTEGER,
    store_id INTEGER,
    store_ref TEXT,
    document_family_id INTEGER,
    document_family_ref TEXT,
    taxonomy_ref TEXT,
    path TEXT,
    parent_id INTEGER,
    source_ordering TEXT,
    previous_path TEXT,
    FOREIGN KEY (audit_revision_id) REFERENCES mrvx_audit_revisions(id) ON DELETE CASCADE,
    UNIQUE (data_object_id, audit_revision_id)
);

CREATE INDEX IF NOT EXISTS idx_data_object_audits_data_object_id ON mrvx_data_object_audits(data_object_id);
CREATE INDEX IF NOT EXISTS idx_data_object_audits_revision_id ON mrvx_data_object_audits(audit_revision_id);

CREATE TABLE IF NOT EXISTS mrvx_data_attribute_audits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    data_attribute_id INTEGER NOT NULL,
    audit_revision_id INTEGER NOT NULL,
    revision_type INTEGER NOT NULL,
    data_object_id INTEGER NOT NULL,
    uuid TEXT,
    change_sequence INTEGER,
    tag TEXT,
    tag_uuid TEXT,
    owner_uri TEXT,
    path TEXT,
    type_at_creation TEXT,
    confidence REAL,
    value TEXT,
    date_value DATETIME,
    decimal_value REAL,
    boolean_value INTEGER,
    string_value TEXT,
    previous_value TEXT,
    previous_date_value DATETIME,
    previous_decimal_value REAL,
    previous_boolean_value INTEGER,
    previous_string_value TEXT,
    FOREIGN KEY (audit_revision_id) REFERENCES mrvx_audit_revisions(id) ON DELETE CASCADE,
    UNIQUE (data_attribute_id, audit_revision_id)
);

CREATE INDEX IF NOT EXISTS idx_data_attribute_audits_attr_id ON mrvx_data_attribute_audits(data_attribute_id);
CREATE INDEX IF NOT EXISTS idx_data_attribute_audits_revision_id ON mrvx_data_attribute_audits(audit_revision_id);
CREATE INDEX IF NOT EXISTS idx_data_attribute_audits_data_object_id ON mrvx_data_attribute_audits(data_object_id);

CREATE TABLE IF NOT EXISTS mrvx_tag_audits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tag_id INTEGER NOT NULL,
    audit_revision_id INTEGER NOT NULL,
    revision_type INTEGER NOT NULL,
    name TEXT,
    tag_value TEXT,
    uuid TEXT,
    group_uuid TEXT,
    parent_group_uuid TEXT,
    confidence REAL,
    note TEXT,
    status TEXT,
    owner_uri TEXT,
    previous_tag_value TEXT,
    previous_confidence REAL,
    previous_note TEXT,
    previous_status TEXT,
    FOREIGN KEY (audit_revision_id) REFERENCES mrvx_audit_revisions(id) ON DELETE CASCADE,
    UNIQUE (tag_id, audit_revision_id)
);

CREATE INDEX IF NOT EXISTS idx_tag_audits_tag_id ON mrvx_tag_audits(tag_id);
CREATE INDEX IF NOT EXISTS idx_tag_audits_revision_id ON mrvx_tag_audits(audit_revision_id);
CREATE INDEX IF NOT EXISTS idx_tag_audits_group_uuid ON mrvx_tag_audits(group_uuid);

CREATE TABLE IF NOT EXISTS mrvx_data_exception_audits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    data_exception_id INTEGER NOT NULL,
    audit_revision_id INTEGER NOT NULL,
    revision_type INTEGER NOT NULL,
    uuid TEXT,
    message TEXT,
    exception_details TEXT,
    exception_type TEXT,
    severity TEXT,
    path TEXT,
    closing_comment TEXT,
    open INTEGER,
    data_object_id INTEGER,
    data_attribute_id INTEGER,
    previous_message TEXT,
    previous_severity TEXT,
    previous_open INTEGER,
    previous_closing_comment TEXT,
    FOREIGN KEY (audit_revision_id) REFERENCES mrvx_audit_revisions(id) ON DELETE CASCADE,
    UNIQUE (data_exception_id, audit_revision_id)
);

CREATE INDEX IF NOT EXISTS idx_data_exception_audits_exception_id ON mrvx_data_exception_audits(data_exception_id);
CREATE INDEX IF NOT EXISTS idx_data_exception_audits_revision_id ON mrvx_data_exception_audits(audit_revision_id);

-- Native documents and notes

CREATE TABLE IF NOT EXISTS mrvx_native_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    filename TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    data BLOB NOT NULL,
    size INTEGER NOT NULL,
    checksum TEXT
);

CREATE TABLE IF NOT EXISTS mrvx_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT UNIQUE,
    title TEXT,
    content TEXT NOT NULL,
    note_type TEXT NOT NULL DEFAULT 'TEXT',
    data_object_id INTEGER,
    data_attribute_id INTEGER,
    group_uuid TEXT,
    parent_note_id INTEGER,
    properties TEXT,
    created_on DATETIME,
    updated_on DATETIME,
    FOREIGN KEY (data_object_id) REFERENCES mrvx_data_objects(id) ON DELETE CASCADE,
    FOREIGN KEY (data_attribute_id) REFERENCES mrvx_data_attributes(id) ON DELETE CASCADE,
    FOREIGN KEY (parent_note_id) REFERENCES mrvx_notes(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_notes_uuid ON mrvx_notes(uuid);
CREATE INDEX IF NOT EXISTS idx_notes_data_object_id ON mrvx_notes(data_object_id);
CREATE INDEX IF NOT EXISTS idx_notes_data_attribute_id ON mrvx_notes(data_attribute_id);
)sql";

}  // namespace morvix::db
