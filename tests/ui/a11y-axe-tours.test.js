'use strict';
// axe-core on the tour views and their dialogs (support/axe.js).
require('./support/axe').auditGroup('tours');
