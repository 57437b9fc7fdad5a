// Reads YAML files with the npm package `yaml` (YAML 1.2) under the rules our settings store
// applies, and prints one line per file: "error", or the tree as JSON with every scalar as its
// text. The rules: the whole stream must be well-formed (a fault in any document refuses the
// file, duplicate keys included), only the first document's values count, its top level is a
// mapping (or empty), keys are lowered in ASCII, a key that is a collection is skipped, a null
// key is named "", a null value leaves its key unset, and nesting, values and size are bounded
// as the store bounds them.
//
//   node yaml_ref.mjs FILE...

import { readFileSync } from 'node:fs';
import { parseAllDocuments, isAlias, isMap, isScalar, isSeq } from 'yaml';

const kMaxDepth = 64;
const kMaxValues = 1 << 18;
const kMaxBytes = 8 << 20;

class Refused extends Error {}

function lowerAscii(s) {
  return s.replace(/[A-Z]+/g, (m) => m.toLowerCase());
}

// Two keys are one when they are one node: the same content and the same tag (the core
// schema's tags are already told apart by the value they give).
function sameKey(a, b) {
  if (a === b) return true;
  if (!isScalar(a) || !isScalar(b) || a.value !== b.value) return false;
  const tag = (node) => (node.tag && !node.tag.startsWith('tag:yaml.org,2002:') ? node.tag : '');
  return tag(a) === tag(b);
}

function read(text) {
  if (Buffer.byteLength(text) > kMaxBytes) throw new Refused('too large');
  const docs = parseAllDocuments(text, { uniqueKeys: sameKey });
  for (const doc of docs) {
    if (doc.errors.length > 0) throw new Refused(doc.errors[0].message);
  }
  if (docs.length === 0) return {};
  for (const doc of docs) check(doc);
  return tree(docs[0]);
}

// Every alias, in keys that are skipped too, must name an anchor before it and outside the
// nodes that hold it, and nesting is bounded, in every document (only the first gives values).
function check(doc) {
  const open = new Set();
  const walk = (node) => {
    if (isAlias(node)) {
      const target = node.resolve(doc);
      if (target === undefined || open.has(target)) throw new Refused('bad alias');
      return;
    }
    if (!isMap(node) && !isSeq(node)) return;
    if (open.size >= kMaxDepth) throw new Refused('too deep');
    open.add(node);
    for (const item of node.items) {
      if (isMap(node)) {
        walk(item.key);
        walk(item.value);
      } else {
        walk(item);
      }
    }
    open.delete(node);
  };
  walk(doc.contents);
}

// The first document's tree.
function tree(doc) {
  let left = kMaxValues;
  const spend = () => {
    if (--left < 0) throw new Refused('too many values');
  };
  const resolve = (node) => {
    if (!isAlias(node)) return node;
    const target = node.resolve(doc);
    if (target === undefined) throw new Refused('unknown alias');
    return target;
  };
  const isNull = (node) => node == null || (isScalar(node) && node.value === null);
  const convert = (node, depth) => {
    node = resolve(node);
    if (isScalar(node)) return String(node.source ?? node.value);
    if (depth >= kMaxDepth) throw new Refused('too deep');
    if (isSeq(node)) {
      return node.items.map((item) => {
        spend();
        return isNull(resolve(item)) ? '' : convert(item, depth + 1);
      });
    }
    if (isMap(node)) {
      const out = {};
      for (const pair of node.items) {
        const key = resolve(pair.key);
        if (!isScalar(key)) continue;
        const name = key.value === null ? '' : lowerAscii(String(key.source ?? key.value));
        delete out[name];  // the later of two spellings wins
        if (isNull(resolve(pair.value))) continue;
        spend();
        out[name] = convert(pair.value, depth + 1);
      }
      return out;
    }
    throw new Refused('unknown node');
  };
  const top = resolve(doc.contents);
  if (isNull(top)) return {};
  if (!isMap(top)) throw new Refused('top level is no mapping');
  return convert(top, 0);
}

for (const path of process.argv.slice(2)) {
  let line;
  try {
    line = JSON.stringify(read(readFileSync(path, 'utf8')));
  } catch (e) {
    if (!(e instanceof Refused) && !(e instanceof RangeError)) throw e;
    line = 'error';
  }
  process.stdout.write(line + '\n');
}
