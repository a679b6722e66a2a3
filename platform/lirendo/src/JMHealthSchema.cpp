/*
 * Holds the SQL that builds the profile's three databases, as numbered steps, and gives each
 * database a migrator that lists its steps in ascending order. Later steps build on tables from
 * earlier ones, so the order matters. In the protected database one row in objects stands for each
 * stored object, and more specific tables share its data_id. Cascading foreign keys then remove
 * the dependent rows along with it, provided the connection has foreign keys turned on.
 */
#include "JMHealthSchema.h"

namespace {

// Sources, devices and settings. Deleting a source also removes its authorization and source_order
// rows. The UNIQUE pairs allow one authorization per source and object type, one position per data
// type and source, and one value per domain and key, so a second plain insert fails and a writer
// must update or replace. AUTOINCREMENT keeps the row ID of a deleted row from being given out
// again, which matters for sources because the protected database stores their IDs without a
// foreign key.
const char* const JMUnprotected10000 = R"SQL(
CREATE TABLE sources (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid BLOB NOT NULL UNIQUE,
  bundle_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  product_type TEXT,
  is_application INTEGER NOT NULL DEFAULT 1,
  is_local_device INTEGER NOT NULL DEFAULT 0,
  requires_authorization INTEGER NOT NULL DEFAULT 1,
  is_watch INTEGER NOT NULL DEFAULT 0,
  creation_date REAL NOT NULL);
CREATE TABLE devices (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid BLOB NOT NULL UNIQUE,
  name TEXT, manufacturer TEXT, model TEXT, hardware TEXT, firmware TEXT, software TEXT,
  local_identifier TEXT, udi_device_identifier TEXT,
  creation_date REAL NOT NULL);
CREATE TABLE authorization (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id INTEGER NOT NULL REFERENCES sources(ROWID) ON DELETE CASCADE,
  object_type INTEGER NOT NULL,
  status INTEGER NOT NULL,
  request INTEGER NOT NULL DEFAULT 0,
  read_status INTEGER NOT NULL DEFAULT 0,
  date_modified REAL NOT NULL,
  UNIQUE(source_id, object_type));
CREATE TABLE source_order (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  data_type INTEGER NOT NULL,
  source_id INTEGER NOT NULL REFERENCES sources(ROWID) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  user_ordered INTEGER NOT NULL DEFAULT 0,
  UNIQUE(data_type, source_id));
CREATE TABLE key_value (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  domain TEXT NOT NULL,
  key TEXT NOT NULL,
  value BLOB,
  mod_date REAL NOT NULL,
  UNIQUE(domain, key));
)SQL";

// Deleting a sync store removes its pairings and anchors. Each store has at most one anchor row
// per type, with all counters starting at 0. The pairings need their own index on store_id so that
// the cascade can find them without a full scan; for anchors the UNIQUE constraint, which starts
// with store_id, already serves that purpose.
const char* const JMUnprotected10001 = R"SQL(
CREATE TABLE sync_stores (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid BLOB NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  creation_date REAL NOT NULL);
CREATE TABLE tivra_pairings (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  default_source_bundle_identifier TEXT,
  restore_complete INTEGER NOT NULL DEFAULT 0,
  tivra_registry_uuid BLOB,
  persistent_uuid BLOB,
  health_uuid BLOB,
  device_identifier TEXT);
CREATE TABLE sync_anchors (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES sync_stores(ROWID) ON DELETE CASCADE,
  type INTEGER NOT NULL,
  next INTEGER NOT NULL DEFAULT 0,
  ack INTEGER NOT NULL DEFAULT 0,
  received INTEGER NOT NULL DEFAULT 0,
  expected INTEGER NOT NULL DEFAULT 0,
  UNIQUE(store_id, type));
CREATE INDEX tivra_pairings_store ON tivra_pairings(store_id);
)SQL";

// A quantity sample is spread over objects, samples and quantity_samples under one data_id, so the
// rows must be inserted in that order, and deleting the objects row clears all three. source_id
// has no REFERENCES clause because the sources table is in the other database file and SQLite
// foreign keys cannot cross files. samples_type_start carries every column of samples, so
// time-range reads need not visit the table. The key of associations starts with parent_id, so
// lookups by child need a separate index. A tombstone also needs its objects row: deleting that
// row deletes the tombstone.
const char* const JMProtected10200 = R"SQL(
CREATE TABLE objects (
  data_id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid BLOB NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  source_id INTEGER,
  device_id INTEGER,
  source_version TEXT,
  creation_date REAL NOT NULL);
CREATE TABLE samples (
  data_id INTEGER PRIMARY KEY REFERENCES objects(data_id) ON DELETE CASCADE,
  data_type INTEGER NOT NULL,
  start_date REAL NOT NULL,
  end_date REAL NOT NULL,
  quantity REAL);
CREATE INDEX samples_type_end ON samples(data_type, end_date);
CREATE INDEX samples_type_start ON samples(data_type, start_date, data_id, end_date, quantity);
CREATE TABLE quantity_samples (
  data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  quantity REAL NOT NULL,
  original_quantity REAL,
  original_unit TEXT);
CREATE TABLE category_samples (
  data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  value INTEGER NOT NULL);
CREATE TABLE associations (
  parent_id INTEGER NOT NULL REFERENCES objects(data_id) ON DELETE CASCADE,
  child_id INTEGER NOT NULL REFERENCES objects(data_id) ON DELETE CASCADE,
  PRIMARY KEY(parent_id, child_id));
CREATE INDEX associations_child ON associations(child_id);
CREATE TABLE tombstones (
  data_id INTEGER PRIMARY KEY REFERENCES objects(data_id) ON DELETE CASCADE,
  data_type INTEGER NOT NULL);
CREATE INDEX tombstones_type ON tombstones(data_type);
CREATE TABLE sample_duration_bounds (
  data_type INTEGER PRIMARY KEY,
  max_duration REAL NOT NULL);
)SQL";

// Workouts and series extend a samples row in the same way and disappear with it. Metadata key
// names are stored once in metadata_keys and referred to by ID. That reference has no cascade, so
// a key still in use cannot be deleted, while deleting an object removes its values. An object has
// at most one value per key; the schema does not check that value_type agrees with the column that
// is filled.
const char* const JMProtected10201 = R"SQL(
CREATE TABLE workouts (
  data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  activity_type INTEGER NOT NULL,
  duration REAL NOT NULL,
  total_energy_burned REAL,
  total_distance REAL);
CREATE TABLE workout_events (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_id INTEGER NOT NULL REFERENCES workouts(data_id) ON DELETE CASCADE,
  date REAL NOT NULL,
  type INTEGER NOT NULL);
CREATE INDEX workout_events_owner ON workout_events(owner_id);
CREATE TABLE data_series (
  data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  frozen INTEGER NOT NULL DEFAULT 0,
  count INTEGER NOT NULL DEFAULT 0,
  hfd_key INTEGER);
CREATE TABLE metadata_keys (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL UNIQUE);
CREATE TABLE metadata_values (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id INTEGER NOT NULL REFERENCES objects(data_id) ON DELETE CASCADE,
  key_id INTEGER NOT NULL REFERENCES metadata_keys(ROWID),
  value_type INTEGER NOT NULL,
  string_value TEXT, numerical_value REAL, date_value REAL, data_value BLOB,
  UNIQUE(object_id, key_id));
CREATE INDEX metadata_values_key ON metadata_values(key_id, numerical_value);
)SQL";

// There is one activity row per cache_index, and its measures and goals may be NULL.
// protected_key_value has the same columns as key_value but lives in the protected file; the
// different name keeps unqualified queries unambiguous when both databases are on one connection.
const char* const JMProtected10202 = R"SQL(
CREATE TABLE activity_caches (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  cache_index INTEGER NOT NULL UNIQUE,
  active_energy_burned REAL, active_energy_burned_goal REAL,
  exercise_time REAL, exercise_time_goal REAL,
  stand_hours REAL, stand_hours_goal REAL);
CREATE TABLE cda_documents (
  data_id INTEGER PRIMARY KEY REFERENCES samples(data_id) ON DELETE CASCADE,
  document_data BLOB,
  title TEXT, patient_name TEXT, author_name TEXT, custodian_name TEXT);
CREATE TABLE protected_key_value (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  domain TEXT NOT NULL,
  key TEXT NOT NULL,
  value BLOB,
  mod_date REAL NOT NULL,
  UNIQUE(domain, key));
)SQL";

// Change queries read one type's rows in data-ID order after an anchor: an index of the type
// alone (SQLite appends the row ID) answers them without visiting other types' rows.
const char* const JMProtected10203 = R"SQL(
CREATE INDEX samples_type_id ON samples(data_type);
)SQL";

// Workout routes: the locations of a series sample, in time order.
const char* const JMProtected10204 = R"SQL(
CREATE TABLE location_series_data (
  series_id INTEGER NOT NULL REFERENCES data_series(data_id) ON DELETE CASCADE,
  timestamp REAL NOT NULL,
  latitude REAL NOT NULL, longitude REAL NOT NULL, altitude REAL NOT NULL,
  speed REAL NOT NULL, course REAL NOT NULL,
  horizontal_accuracy REAL NOT NULL, vertical_accuracy REAL NOT NULL);
CREATE INDEX location_series_data_series ON location_series_data(series_id, timestamp);
)SQL";

// Summaries of the quantity samples per type, quarter hour of the start date (UTC) and source,
// so long statistics read a bucket instead of its rows. The bucket is the b with
// b * 900 <= start_date < (b + 1) * 900: the cast truncates towards zero and the quotient may
// round across an edge, so both are corrected with exact products. The store keeps the rows in
// step with every save and deletion.
const char* const JMProtected10205 = R"SQL(
CREATE TABLE sample_summaries (
  data_type INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  source_id INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  minimum REAL NOT NULL,
  maximum REAL NOT NULL,
  PRIMARY KEY (data_type, bucket, source_id)) WITHOUT ROWID;
INSERT INTO sample_summaries (data_type, bucket, source_id, count, sum, minimum, maximum)
  SELECT data_type, bucket, source_id, count(*), sum(quantity), min(quantity), max(quantity) FROM (
    SELECT r.data_type AS data_type, ifnull(o.source_id, 0) AS source_id, r.quantity AS quantity,
      r.t - (r.t * 900 > r.start_date) + ((r.t + 1) * 900 <= r.start_date) AS bucket
    FROM (SELECT data_id, data_type, start_date, quantity, CAST(start_date / 900 AS INTEGER) AS t
          FROM samples WHERE quantity IS NOT NULL) r
    JOIN objects o ON o.data_id = r.data_id)
  GROUP BY data_type, bucket, source_id;
)SQL";

// The summaries per quarter hour and per hour (span, in seconds): a year of a type reads hours,
// and quarter hours only where an interval starts or ends off the hour.
const char* const JMProtected10206 = R"SQL(
DROP TABLE sample_summaries;
CREATE TABLE sample_summaries (
  data_type INTEGER NOT NULL,
  span INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  source_id INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  minimum REAL NOT NULL,
  maximum REAL NOT NULL,
  PRIMARY KEY (data_type, span, bucket, source_id)) WITHOUT ROWID;
INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum)
  SELECT data_type, 900, bucket, source_id, count(*), sum(quantity), min(quantity), max(quantity) FROM (
    SELECT r.data_type AS data_type, ifnull(o.source_id, 0) AS source_id, r.quantity AS quantity,
      r.t - (r.t * 900 > r.start_date) + ((r.t + 1) * 900 <= r.start_date) AS bucket
    FROM (SELECT data_id, data_type, start_date, quantity, CAST(start_date / 900 AS INTEGER) AS t
          FROM samples WHERE quantity IS NOT NULL) r
    JOIN objects o ON o.data_id = r.data_id)
  GROUP BY data_type, bucket, source_id;
INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum)
  SELECT data_type, 3600, bucket, source_id, count(*), sum(quantity), min(quantity), max(quantity) FROM (
    SELECT r.data_type AS data_type, ifnull(o.source_id, 0) AS source_id, r.quantity AS quantity,
      r.t - (r.t * 3600 > r.start_date) + ((r.t + 1) * 3600 <= r.start_date) AS bucket
    FROM (SELECT data_id, data_type, start_date, quantity, CAST(start_date / 3600 AS INTEGER) AS t
          FROM samples WHERE quantity IS NOT NULL) r
    JOIN objects o ON o.data_id = r.data_id)
  GROUP BY data_type, bucket, source_id;
)SQL";

// The sources of a type's hourly summaries by seeking, not by reading every hour of the type.
const char* const JMProtected10207 = R"SQL(
CREATE INDEX sample_summaries_hour_sources ON sample_summaries(data_type, source_id) WHERE span = 3600;
)SQL";

// The messages table stands alone: store_uuid is a plain value that may be NULL, not a foreign
// key, since the stores are in another database file.
const char* const JMSyncMessages1 = R"SQL(
CREATE TABLE messages (
  ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
  store_uuid BLOB, message_type INTEGER NOT NULL, date REAL NOT NULL, payload BLOB);
)SQL";

} // namespace

// The migrator is built on the first call, which C++ makes safe against concurrent callers, and
// lives until the process ends, so the reference can be kept.
const JMMigrator& JMUnprotectedDatabaseMigrator()
{
    static const JMMigrator migrator("rirerizb.sqlite", {{10000, JMUnprotected10000}, {10001, JMUnprotected10001}});
    return migrator;
}

// Step 10206 drops the summaries of 10205 and refills them from samples with a span column, and
// the index of 10207 needs that column, so these steps cannot be reordered. Worked bucket for a
// start_date of -100: -100 / 900 is cast to 0, 0 * 900 > -100 subtracts 1, and 1 * 900 <= -100
// adds nothing, giving -1, which covers -900 up to 0. Samples without a source are counted under
// source 0, as the key column cannot be NULL.
const JMMigrator& JMProtectedDatabaseMigrator()
{
    static const JMMigrator migrator("rirerizb_secure.sqlite",
        {{10200, JMProtected10200}, {10201, JMProtected10201}, {10202, JMProtected10202}, {10203, JMProtected10203},
            {10204, JMProtected10204}, {10205, JMProtected10205}, {10206, JMProtected10206},
            {10207, JMProtected10207}});
    return migrator;
}

// This database numbers its steps from 1, independently of the two health databases, since each
// migrator is run on its own file.
const JMMigrator& JMSyncMessageDatabaseMigrator()
{
    static const JMMigrator migrator("com.vornik.private.quarvel.health.sync.db", {{1, JMSyncMessages1}});
    return migrator;
}
