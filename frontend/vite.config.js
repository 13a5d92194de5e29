import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

// The maker's texts are fixed at build time and shared with the backend, so both read the same file.
function readBranding() {
  const raw = JSON.parse(readFileSync(here('../branding.json'), 'utf8'))
  const text = (v) => (typeof v === 'string' ? v : '')
  return { developer: text(raw.developer), phone: text(raw.phone), brand: text(raw.brand) }
}

export default defineConfig({
  base: './',
  plugins: [vue()],
  define: {
    __BRAND__: JSON.stringify(readBranding()),
  },
  resolve: {
    // Tests live outside this folder; make their bare imports land on our own copies.
    dedupe: ['vue', 'vue-router'],
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // The executable embeds the tree; a real logo file and one stylesheet keep it simple to serve.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // The charting library is one chunk of about 570 kB, loaded only when a chart is shown.
    chunkSizeWarningLimit: 640,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (id.endsWith('/src/format.js')) return 'format'
          if (id.endsWith('/src/logo.js')) return 'logo'
          return undefined
        },
      },
    },
  },
  server: {
    fs: { allow: [here('..')] },
  },
  test: {
    dir: here('../tests/frontend'),
    include: ['**/*.test.js'],
    environment: 'node',
    // The first test of a file that loads the screens transforms them on the fly; on a loaded
    // two-core machine that alone can pass the 5 s default.
    testTimeout: 30000,
  },
})
