// Steps the production and installation browser tests share: a picture to upload as a proof,
// the board's columns and cards, the order detail's proof, the order form's installation card
// and the week's day cards. Not a test itself (the runner takes *.test.js only).
'use strict'

const assert = require('node:assert/strict')
const fs = require('node:fs')
const zlib = require('node:zlib')
const { startHarness } = require('./harness.js')

// A solid-colour PNG of w×h pixels.
function png(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    return c >>> 0
  })
  const crc = (buf) => {
    let c = 0xffffffff
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
    return (c ^ 0xffffffff) >>> 0
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4)
    len.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const sum = Buffer.alloc(4)
    sum.writeUInt32BE(crc(body))
    return Buffer.concat([len, body, sum])
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(w, 0)
  ihdr.writeUInt32BE(h, 4)
  ihdr.set([8, 2, 0, 0, 0], 8)
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(w).fill([r, g, b]).flat())])
  const raw = Buffer.concat(Array(h).fill(row))
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const squash = (s) => s.replace(/\s+/g, ' ').trim()

// The steps on `page`, a signed-in page of the harness `h`.
function productionSteps(h, page) {
  const steps = {
    /** Opens a route afresh, so the page counts its answers from zero. */
    async open(route) {
      await page.goto('about:blank')
      await page.goto(h.url(route))
    },

    column: (stage) => page.locator(`.board-column[data-stage="${stage}"]`),
    card: (orderNo) => page.locator(`.board-card[data-order="${orderNo}"]`),

    async openBoard() {
      await steps.open('/production')
      await page.locator('.page-title', { hasText: '生产看板' }).waitFor()
      await h.answered(page, 'GetProductionBoard')
    },

    /** The order's card stands in the stage's column, alone there. */
    async standsAt(orderNo, stage) {
      await steps.column(stage).locator(`.board-card[data-order="${orderNo}"]`).waitFor()
      assert.equal(await steps.column(stage).locator('.column-count').innerText(), '1')
    },

    /** On the order detail: a w×h picture uploaded as 设计稿 through the open dialog, its thumbnail loaded. */
    async uploadProof(file, [w, hgt] = [60, 40]) {
      fs.writeFileSync(file, png(w, hgt, [200, 48, 122]))
      const production = page.locator('.production-card')
      await h.queueDialog({ path: file })
      await h.afterAnswer(page, 'ListOrderAttachments', () =>
        production.locator('.attachment-group[data-kind=设计稿]').getByRole('button', { name: '上传设计稿' }).click(),
      )
      const thumb = production.locator('.attachment-group[data-kind=设计稿] img')
      await thumb.waitFor()
      await page.waitForFunction(([img, width]) => img.complete && img.naturalWidth === width, [await thumb.elementHandle(), w])
    },

    /** On the order detail: the customer's approval recorded; the order then stands at `next`. */
    async confirmProof(by, note, next) {
      const production = page.locator('.production-card')
      await production.locator('input[name=proofBy]').fill(by)
      await production.locator('input[name=proofNote]').fill(note)
      await h.afterAnswer(page, 'GetOrderStages', () => production.getByRole('button', { name: '记录客户确认' }).click())
      await production.locator('.current-stage', { hasText: next }).waitFor()
      await production.locator('.proof-list', { hasText: by }).waitFor()
    },

    /** In the order form: the installation card's fields that are given (the address left as it is unless given). */
    async fillInstallation({ installer, date, time, address, note }) {
      const card = page.locator('.install-card')
      if (installer !== undefined) await card.locator('input[name=installer]').fill(installer)
      if (date !== undefined) await card.locator('input[name=installDate]').fill(date)
      if (time !== undefined) await card.locator('input[name=installTime]').fill(time)
      if (address !== undefined) await card.locator('input[name=installAddress]').fill(address)
      if (note !== undefined) await card.locator('textarea[name=installNote]').fill(note)
      return card
    },

    dayCard: (date) => page.locator(`.install-day[data-date="${date}"]`),
    /** The week's rows of one day, each as its text on one line. */
    rowsOf: async (date) => (await steps.dayCard(date).locator('tr.install-row').allInnerTexts()).map(squash),
  }
  return steps
}

/**
 * A harness whose backend and page both stand at `now` ("YYYY-MM-DD hh:mm:ss"), signed in as the
 * administrator; resolves with it, its page and the steps on that page.
 */
async function startSignedIn(now) {
  const h = await startHarness()
  await h.setClock(now)
  const page = await h.newPage()
  await page.clock.setFixedTime(new Date(now.replace(' ', 'T')))
  await h.createAdminAndLogin(page)
  return { h, page, s: productionSteps(h, page) }
}

module.exports = { png, squash, productionSteps, startSignedIn }
