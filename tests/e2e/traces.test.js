// The harness keeps a Playwright trace of every failing browser test, and only of those: runs a
// file whose tests fail on purpose and reads the folder it traced into.
'use strict'

const { test } = require('node:test')
const assert = require('node:assert/strict')
const { spawnSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const zlib = require('node:zlib')

// The text of every entry of a zip file whose name ends in `suffix` (stored or deflated).
function zipEntries(zip, suffix) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]))
  assert.ok(end >= 0, 'no zip directory')
  const out = []
  let at = zip.readUInt32LE(end + 16)
  for (let i = 0; i < zip.readUInt16LE(end + 10); i++) {
    const method = zip.readUInt16LE(at + 10)
    const size = zip.readUInt32LE(at + 20)
    const nameLength = zip.readUInt16LE(at + 28)
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength)
    const local = zip.readUInt32LE(at + 42)
    const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28)
    const data = zip.subarray(start, start + size)
    if (name.endsWith(suffix)) out.push((method === 8 ? zlib.inflateRawSync(data) : data).toString('utf8'))
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32)
  }
  return out
}

test('a failing test leaves its trace, a passing one none', () => {
  const traces = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-traces-'))
  try {
    // A zip from an earlier run of the same file must not survive a new run.
    fs.writeFileSync(path.join(traces, 'traced-run_passes.zip'), 'stale')
    // Without the runner's own marker, which would make the inner run report to this one.
    const { NODE_TEST_CONTEXT, ...env } = process.env
    const run = spawnSync(process.execPath, ['--test', path.join(__dirname, 'fixtures', 'traced-run.js')], {
      env: { ...env, HALVORA_TRACES: traces },
      encoding: 'utf8',
    })
    assert.notEqual(run.status, 0, 'the planned failures must fail the run')
    assert.match(run.stdout, /planned failure/)
    const kept = fs.readdirSync(traces).sort()
    assert.deepEqual(kept, ['traced-run_fails_on_purpose.zip', 'traced-run_group_-_inner_fails.zip'])
    // Each trace holds the failing test's own step: the text it typed.
    const typed = { 'traced-run_fails_on_purpose.zip': 'traced', 'traced-run_group_-_inner_fails.zip': 'secret1' }
    for (const name of kept) {
      const events = zipEntries(fs.readFileSync(path.join(traces, name)), '.trace').join('\n')
      const fills = events.split('\n').filter((line) => line.includes('"method":"fill"'))
      assert.equal(fills.length, 1, `${name}: ${fills.length} fill steps`)
      assert.ok(fills[0].includes(JSON.stringify(typed[name])), `${name}: ${fills[0]}`)
    }
  } finally {
    fs.rmSync(traces, { recursive: true, force: true })
  }
})
