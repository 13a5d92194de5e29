import { createApp } from 'vue'
import { createWebHashHistory } from 'vue-router'
import App from './App.vue'
import { createAppRouter } from './router.js'
import './styles/app.css'

createApp(App).use(createAppRouter(createWebHashHistory())).mount('#app')
