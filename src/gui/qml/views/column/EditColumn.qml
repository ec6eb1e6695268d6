// A 30-wide column with the edit button of each row.
ButtonColumn {
    buttonName: "editButton"
    iconName: "edit"
}
