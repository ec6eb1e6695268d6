-- The stored settings document (table config) gets the document columns that invoices, customs
-- invoices, proforma invoices and purchase orders need for a spreadsheet import (fields their
-- documents refuse blank, and the customer order an invoice answers). A kind's list is replaced
-- only while it is still the list shipped before; a list the user changed is kept as it is.
UPDATE config
   SET setting = jsonb_set(setting, '{database,invoice,parent_db_headers}',
                           '["our_ref", "date", "contact.contact", "contact.company.company",
                             "po.customer_ref", "shipping"]')
 WHERE setting #> '{database,invoice,parent_db_headers}'
       = '["our_ref", "date", "contact.contact", "contact.company.company"]';

UPDATE config
   SET setting = jsonb_set(setting, '{database,cust_invoice,parent_db_headers}',
                           '["our_ref", "date", "contact.contact", "contact.company.company",
                             "po.customer_ref", "weight", "dim", "awb", "no_of_pieces"]')
 WHERE setting #> '{database,cust_invoice,parent_db_headers}'
       = '["our_ref", "date", "contact.contact", "contact.company.company"]';

UPDATE config
   SET setting = jsonb_set(setting, '{database,proforma_invoice,parent_db_headers}',
                           '["our_ref", "date", "contact.contact", "contact.company.company",
                             "po.customer_ref", "shipping"]')
 WHERE setting #> '{database,proforma_invoice,parent_db_headers}'
       = '["our_ref", "date", "contact.contact", "contact.company.company"]';

UPDATE config
   SET setting = jsonb_set(setting, '{database,opo,parent_db_headers}',
                           '["our_ref", "date", "contact.contact", "contact.company.company",
                             "customer_ref", "shipping", "shipping_notes"]')
 WHERE setting #> '{database,opo,parent_db_headers}'
       = '["our_ref", "date", "contact.contact", "contact.company.company"]';
