'use strict';
// axe-core on the guide view and its dialogs (support/axe.js).
require('./support/axe').auditGroup('guide');
