'use strict';
// axe-core on the trip views: family, passenger and live (support/axe.js).
require('./support/axe').auditGroup('trips');
